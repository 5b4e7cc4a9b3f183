/*
 * Checks the path of a detector event from its creation in an EventSink to a line of JSON. The
 * fixture's sinks share one EventWriter and one HostLogger over string streams, so the tests read
 * back what was written and logged. An event gets its values or buffers first and is then
 * committed, which writes it, or discarded, which does not. Buffers must be released once however
 * the event ends.
 */
#include "event_sink.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>

#include "event_writer.h"
#include "host_logger.h"
#include "target_list.h"
#include "zkt8/detector.h"

namespace ZorvanHost {
namespace {

// Serves only as the non-null source that CreateEvent asks for. Destroy does nothing because the
// fixture owns the object.
class Identity : public ZKT8::Analytics::IDetector {
 public:
  const void* QueryContract(const char*) const override { return nullptr; }
  void* QueryContract(const char*) override { return nullptr; }
  void Destroy() override {}
};

// Counts releases instead of freeing itself, so a test can keep it on the stack and read the count
// afterwards. The time 77 is looked for in the written line.
class CountedBuffer : public ZKT8::MFF::IMediaFrame {
 public:
  const void* QueryContract(const char*) const override { return nullptr; }
  void* QueryContract(const char*) override { return nullptr; }
  uint64_t GetTimestamp() const override { return 77; }
  void Release() override { ++releases; }
  int releases = 0;
};

class EventSinkTest : public ::testing::Test {
 protected:
  // Parses the output written so far, one JSON value per line. A line that does not parse fails
  // the test but still takes its place in the result, so the indexes stay in step with the lines.
  std::vector<Json::Value> Lines() const {
    std::vector<Json::Value> lines;
    std::istringstream in(out_.str());
    std::string line;
    while (std::getline(in, line)) {
      Json::Value value;
      std::istringstream text(line);
      EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &value, nullptr)) << line;
      lines.push_back(value);
    }
    return lines;
  }

  // The streams come before the logger and the writer made over them: members are built in this
  // order and destroyed in reverse.
  std::ostringstream out_;
  std::ostringstream log_;
  HostLogger logger_{log_, 0};
  EventWriter writer_{out_};
  Identity detector_;
};

TEST_F(EventSinkTest, CommittedEventsAreWrittenAsOneLineEachAndDiscardedOnesAreNot) {
  EventSink sink(writer_, logger_);
  // The event call does not carry a frame number; the 4 expected in the line comes from here.
  writer_.SetCurrentFrame(4);
  ZKT8::Analytics::IDetectorEvent* event = sink.CreateEvent(&detector_, "plateRecognized", 1000, 3);
  ASSERT_NE(event, nullptr);
  ZKT8::Analytics::IEventArgsAdjuster* args = event->GetArgsAdjuster();
  args->SetValue("Json", "{\"a\":1}");
  // The typed literal selects the 32-bit integer overload.
  args->SetValue("Count", int32_t{7});
  args->SetValue("Speed", 54.5);
  args->SetValue("Alive", true);
  args->SetUInt64Value(9);
  // A null name is refused without spoiling the event, which is still written below.
  EXPECT_EQ(args->SetValue(nullptr, "x"), ZKT8::InvalidArgument);
  event->Commit();
  sink.CreateEvent(&detector_, "dropped", 2000, 3)->Discard();

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u) << out_.str();
  // The first newline is also the last character, so there is exactly one line.
  EXPECT_EQ(out_.str().find('\n'), out_.str().size() - 1) << "one line";
  const Json::Value& line = lines[0];
  EXPECT_EQ(line["event"].asString(), "plateRecognized");
  EXPECT_EQ(line["kind"].asString(), "instant");
  EXPECT_EQ(line["time"].asUInt64(), 1000u);
  EXPECT_EQ(line["frame"].asInt(), 4);
  EXPECT_EQ(line["values"]["Json"].asString(), "{\"a\":1}");
  EXPECT_EQ(line["values"]["Count"].asInt(), 7);
  EXPECT_DOUBLE_EQ(line["values"]["Speed"].asDouble(), 54.5);
  EXPECT_TRUE(line["values"]["Alive"].asBool());
  EXPECT_EQ(line["uint64Value"].asUInt64(), 9u);
  EXPECT_EQ(sink.Committed(), 1u);
  EXPECT_EQ(sink.Discarded(), 1u);
}

TEST_F(EventSinkTest, TargetListsAreWrittenWithTheirTargetsAndBuffersAreGivenBackOnce) {
  EventSink sink(writer_, logger_);
  TargetListFactory factory;
  ZKT8::Analytics::ITargetEnumerator* list = factory.CreateTargetEnumerator(500);
  ZKT8::Analytics::ITarget* target = list->AddTarget(3);
  target->SetState(1);
  target->SetRectangle(0.25, 0.5, 0.125, 0.0625);
  // Properties are set through another contract of the target, not through ITarget itself.
  ZKT8::QueryContractAs<ZKT8::ISyncAdjuster>(static_cast<ZKT8::IContract*>(target))->SetValue("ObjectClass", "Vehicle");

  ZKT8::Analytics::IDetectorEvent* event = sink.CreateTargetListEvent(&detector_, "TargetList", 500);
  // The name given here becomes the key under "buffers" in the written line.
  event->GetArgsAdjuster()->SetMultimediaBuffer("TargetList", list);
  event->Commit();

  CountedBuffer committed;
  CountedBuffer discarded;
  CountedBuffer abandoned;
  ZKT8::Analytics::IDetectorEvent* second = sink.CreateEvent(&detector_, "withBuffer", 1, 3);
  second->GetArgsAdjuster()->SetMultimediaBuffer("Frame", &committed);
  second->Commit();
  ZKT8::Analytics::IDetectorEvent* third = sink.CreateEvent(&detector_, "discarded", 1, 3);
  third->GetArgsAdjuster()->SetMultimediaBuffer("Frame", &discarded);
  third->Discard();
  {
    // This sink is destroyed while its event is still open. It must then release the buffer itself
    // and log that the event was neither committed nor discarded.
    EventSink other(writer_, logger_);
    other.CreateEvent(&detector_, "abandoned", 1, 3)->GetArgsAdjuster()->SetMultimediaBuffer("Frame", &abandoned);
  }
  EXPECT_EQ(committed.releases, 1);
  EXPECT_EQ(discarded.releases, 1);
  EXPECT_EQ(abandoned.releases, 1);
  EXPECT_NE(log_.str().find("neither committed nor discarded"), std::string::npos);

  const auto lines = Lines();
  // Only the target list and the committed frame event leave a line; the discarded and the
  // abandoned one do not.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["kind"].asString(), "targetList");
  const Json::Value& written = lines[0]["buffers"]["TargetList"];
  EXPECT_EQ(written["time"].asUInt64(), 500u);
  ASSERT_EQ(written["targets"].size(), 1u);
  EXPECT_EQ(written["targets"][0]["id"].asUInt(), 3u);
  EXPECT_EQ(written["targets"][0]["state"].asInt(), 1);
  // Index 3 is the last argument of SetRectangle, so the rectangle keeps its order.
  EXPECT_DOUBLE_EQ(written["targets"][0]["rect"][3].asDouble(), 0.0625);
  EXPECT_EQ(written["targets"][0]["properties"]["ObjectClass"].asString(), "Vehicle");
  EXPECT_EQ(lines[1]["buffers"]["Frame"]["time"].asUInt64(), 77u);
}

TEST_F(EventSinkTest, RefusesEventsWithoutADetectorOrAName) {
  EventSink sink(writer_, logger_);
  EXPECT_EQ(sink.CreateEvent(nullptr, "x", 0, 3), nullptr);
  EXPECT_EQ(sink.CreateEvent(&detector_, nullptr, 0, 3), nullptr);
  EXPECT_EQ(sink.CreateTargetListEvent(&detector_, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace ZorvanHost
