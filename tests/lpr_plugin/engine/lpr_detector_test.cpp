/*
 * Drives LprDetector as a host would, with fakes for the recogniser library, logger, event sink
 * and target lists. Frames go in through Receive; the checks read the answer code, the release
 * count, the frames that reached the recogniser, and the events and target lists that came out.
 * The engine is not ready at once, so tests that need a recognised frame first call WarmUp, which
 * leaves its time argument past the last frame sent. Deliver then queues one scripted recogniser
 * step and sends one frame to consume it.
 */
#include "lpr_detector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <json/json.h>

#include "fake_platecore.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace PluginTest;
using namespace ZKT8;
using Zkt8Test::FakeMediaFrame;

namespace {

// In a 1000 x 1000 frame the edges fall at 0.25, 0.5, 0.375 and 0.625, which binary floating point
// holds exactly, so payload text can be compared as it is.
const ZNRect kRectA{250, 500, 125, 125};

// The frame as the host hands it over.
MFF::IMediaFrame* Media(FakeMediaFrame& frame) { return static_cast<MFF::IPlanarBuffer*>(&frame); }

class DetectorTest : public ::testing::Test {
 protected:
  // May be called again within a test: the new detector is built first, then the old one is
  // destroyed by the assignment.
  void Make(DetectorMode mode) { detector = std::make_unique<LprDetector>(&sink, &logger, "/plugin", &factory, mode); }

  // Delivers frames until the engine is built and a frame was processed.
  void WarmUp(std::uint64_t& time) {
    // Frames sent before the engine is ready never reach the recogniser, so each try sends a new
    // one with its own time. A timeout ends only WarmUp, not the calling test, because ASSERT
    // returns from the function it stands in.
    ASSERT_TRUE(Eventually([&] {
      FakeMediaFrame frame = FakeMediaFrame::Planar420(1000, 1000, time++);
      detector->Receive(Media(frame));
      return !lib.detector->frames.empty();
    }));
  }

  // A step is {finished tracks, open tracks}, and the default has neither. It has to be queued
  // before Receive, since the recogniser takes it while the frame is processed. The release check
  // holds for failing answers too.
  std::int32_t Deliver(std::uint64_t time, RecogniserStep step = {}) {
    lib.detector->steps.push_back(std::move(step));
    FakeMediaFrame frame = FakeMediaFrame::Planar420(1000, 1000, time);
    const std::int32_t code = detector->Receive(Media(frame));
    EXPECT_EQ(frame.ReleaseCount(), 1);
    return code;
  }

  Json::Value Payload(Zkt8Test::FakeDetectorEvent* event) {
    Json::Value value;
    Json::Reader().parse(event->Text("Json"), value);
    return value;
  }

  FakeLibrary lib;
  Zkt8Test::FakeLogger logger{3};
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  // Keep this the last member: members are destroyed in reverse order, so the detector goes while
  // the logger, sink and factory it points to are still alive.
  std::unique_ptr<LprDetector> detector;
};

TEST_F(DetectorTest, ConstructionReadsTheCacheRootAndJoinsTheNetworksDirectory) {
  ::setenv("GPU_CACHE_DIR", "/cache-root", 1);
  // The variable is set only around the constructor, so the check below passes only if the value
  // was read and kept at construction.
  Make(DetectorMode::Live);
  ::unsetenv("GPU_CACHE_DIR");
  EXPECT_EQ(detector->Config().GpuCacheDir(), "/cache-root");
  EXPECT_EQ(detector->Config().NetworksDir(), "/plugin/ZorvanSdk/ZorvanNetworks");
  EXPECT_EQ(detector->Config().Mode(), DetectorMode::Live);
}

TEST_F(DetectorTest, ContractViews) {
  Make(DetectorMode::Live);
  // This pointer serves as the object's identity: IContract and IDestroyable must answer the same
  // address, and a query through the media receiver must lead back to it.
  void* identity = detector->QueryContract("struct ZKT8::Analytics::IDetector");
  EXPECT_EQ(detector->QueryContract("struct ZKT8::IContract"), identity);
  EXPECT_EQ(detector->QueryContract("struct ZKT8::IDestroyable"), identity);
  EXPECT_EQ(detector->QueryContract("struct ZKT8::ISyncAdjuster"),
            detector->QueryContract("struct ZKT8::Analytics::IVisualSyncAdjuster"));
  auto* receiver =
      static_cast<Analytics::IMediaReceiver*>(detector->QueryContract("struct ZKT8::Analytics::IMediaReceiver"));
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->QueryContract("struct ZKT8::IContract"), identity);
  EXPECT_EQ(detector->QueryContract("struct ZKT8::Analytics::IModule"), nullptr);
  EXPECT_EQ(detector->QueryContract(nullptr), nullptr);
}

TEST_F(DetectorTest, AdvisorGetsTheFormatOfTheDevice) {
  Make(DetectorMode::Live);
  // An advisor built with 0 is not kept and is asked for nothing; the default one gets its request
  // during SetAdvisor.
  Zkt8Test::FakeDetectorAdvisor without(0);
  detector->SetAdvisor(&without);
  EXPECT_EQ(detector->Advisor(), nullptr);
  EXPECT_TRUE(without.Requests().empty());
  Zkt8Test::FakeDetectorAdvisor cpu;
  detector->SetAdvisor(&cpu);
  ASSERT_EQ(cpu.Requests().size(), 1u);
  EXPECT_EQ(cpu.Requests()[0].format, 1);
  // Config() gives read access only, hence the cast. The format is chosen when an advisor is set,
  // 1 for the CPU and 4 for the GPU, so a new advisor is needed after the switch.
  const_cast<DetectorConfig&>(detector->Config()).SetDevice(DeviceKind::GPU, 0);
  Zkt8Test::FakeDetectorAdvisor gpu;
  detector->SetAdvisor(&gpu);
  EXPECT_EQ(gpu.Requests()[0].format, 4);
}

TEST_F(DetectorTest, ParkingThrottle) {
  Make(DetectorMode::Parking);
  struct Case {
    std::uint64_t time;
    bool taken;
  };
  // Parking mode takes a frame when at least 150 ms have passed since the last one taken. After
  // 1000, the frames at 1100 and 1149 are too early and 1150 is taken. A time that goes back, 900,
  // is taken at once and restarts the count, so 1000 is then only 100 later and is dropped.
  for (const Case c : {Case{1000, true}, Case{1100, false}, Case{1149, false}, Case{1150, true}, Case{1250, false},
                       Case{1300, true}, Case{900, true}, Case{1000, false}}) {
    FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, c.time);
    // A dropped frame is no error and is released like a taken one. No WarmUp comes first, so
    // LastProcessedTime has to move for a taken frame whether or not the engine is ready.
    EXPECT_EQ(detector->Receive(Media(frame)), Ok);
    EXPECT_EQ(frame.ReleaseCount(), 1);
    EXPECT_EQ(detector->LastProcessedTime() == c.time, c.taken) << c.time;
  }
}

TEST_F(DetectorTest, LiveNeverThrottles) {
  Make(DetectorMode::Live);
  for (int i = 0; i < 2; ++i) {
    FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, 500);
    EXPECT_EQ(detector->Receive(Media(frame)), Ok);
    EXPECT_EQ(detector->LastProcessedTime(), 500u);
  }
}

TEST_F(DetectorTest, FramesWithoutAUsableImage) {
  Make(DetectorMode::Live);
  // A frame with no image view is refused silently, while one with a zero side is refused with its
  // size in the log. Neither moves the last processed time.
  FakeMediaFrame none(10);
  EXPECT_EQ(detector->Receive(Media(none)), InvalidArgument);
  EXPECT_EQ(none.ReleaseCount(), 1);
  EXPECT_TRUE(logger.Entries().empty());

  FakeMediaFrame empty = FakeMediaFrame::Planar420(0, 480, 10);
  EXPECT_EQ(detector->Receive(Media(empty)), InvalidArgument);
  EXPECT_EQ(empty.ReleaseCount(), 1);
  EXPECT_EQ(logger.Messages(), (std::vector<std::string>{"Invalid frame. Width 0, height 480"}));
  EXPECT_EQ(detector->LastProcessedTime(), 0u);
}

TEST_F(DetectorTest, CompositeViewWinsAndPlanarZeroStrideIsSkipped) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  FakeMediaFrame both = FakeMediaFrame::Composite(64, 48, 64, time++);
  // The frame now offers both views; the GPU device and the step of 64 show that the composite one
  // was used.
  both.SetOffersPlanar(true);
  EXPECT_EQ(detector->Receive(Media(both)), Ok);
  EXPECT_EQ(lib.detector->frames.back().device, FrameDevice::GPU);
  EXPECT_EQ(lib.detector->frames.back().step, 64u);

  const std::size_t before = lib.detector->frames.size();
  FakeMediaFrame broken = FakeMediaFrame::Planar420(64, 48, time++);
  // The size is valid and only the stride of 0 is wrong. That is answered with Ok and a skip,
  // unlike a bad size, which is answered with InvalidArgument.
  broken.SetPlanar(64, 48, std::vector<std::uint8_t>(64 * 48), 0, {}, 0, {}, 0);
  EXPECT_EQ(detector->Receive(Media(broken)), Ok);
  EXPECT_EQ(lib.detector->frames.size(), before);
  EXPECT_TRUE(logger.HasMessage("Invalid planar frame: stride 0 for width 64; frame skipped"));
  EXPECT_EQ(logger.Entries().back().function, "LprZorvan::FrameIntake::Take");
  EXPECT_EQ(Deliver(time++), Ok);
  EXPECT_EQ(lib.detector->frames.size(), before + 1);
}

// Frames smaller than the recognizer takes are refused up front, and said once, not at every frame.
TEST_F(DetectorTest, TinyFramesAreRefusedOnce) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  const std::size_t before = lib.detector->frames.size();
  logger.Clear();
  for (int round = 0; round < 25; ++round) {
    // Each size has a side under 5, so one long side does not help. The 25 rounds send 100 frames,
    // and only the first, 1x1, is logged.
    for (const auto& [width, height] :
         {std::pair{1u, 1u}, std::pair{2u, 2u}, std::pair{1281u, 3u}, std::pair{4u, 720u}}) {
      FakeMediaFrame tiny = FakeMediaFrame::Planar420(width, height, time++);
      EXPECT_EQ(detector->Receive(Media(tiny)), InvalidArgument);
      EXPECT_EQ(tiny.ReleaseCount(), 1);
    }
  }
  EXPECT_EQ(logger.Messages(), (std::vector<std::string>{"Frame of 1x1 is smaller than 5x5, the smallest the CPU plate "
                                                         "recognizer takes; such frames are refused"}));
  EXPECT_EQ(lib.detector->frames.size(), before);
  // Refused frames must not change the configured frame size, since a change of size flushes the
  // recogniser.
  EXPECT_EQ(detector->Config().GetFrameSize().width, 1000);
  // The smallest frame goes through.
  FakeMediaFrame smallest = FakeMediaFrame::Planar420(5, 5, time++);
  EXPECT_EQ(detector->Receive(Media(smallest)), Ok);
  EXPECT_EQ(lib.detector->frames.size(), before + 1);

  // The GPU recognizer reads the frame at 1/2.5 of its size with a detector that needs 65 x 65.
  Make(DetectorMode::Live);
  const_cast<DetectorConfig&>(detector->Config()).SetDevice(DeviceKind::GPU, 0);
  // 65 x 2.5 is 162.5, rounded up to 163. A width of 162 gives 64.8 and falls short. This detector
  // had no WarmUp, so the refusal cannot depend on a built engine.
  FakeMediaFrame gpuTiny = FakeMediaFrame::Planar420(162, 720, time++);
  EXPECT_EQ(detector->Receive(Media(gpuTiny)), InvalidArgument);
  EXPECT_TRUE(
      logger.HasMessage("Frame of 162x720 is smaller than 163x163, the smallest the GPU plate recognizer takes; such "
                        "frames are refused"));
}

// A host logger that throws changes nothing: the frame is still released once and the answer is the same.
TEST_F(DetectorTest, AThrowingHostLoggerNeitherEscapesNorKeepsTheFrame) {
  Make(DetectorMode::Live);
  logger.SetThrowOnWrite(true);
  FakeMediaFrame empty = FakeMediaFrame::Planar420(0, 480, 10);
  EXPECT_EQ(detector->Receive(Media(empty)), InvalidArgument);
  EXPECT_EQ(empty.ReleaseCount(), 1);
  FakeMediaFrame tiny = FakeMediaFrame::Planar420(2, 2, 11);
  EXPECT_EQ(detector->Receive(Media(tiny)), InvalidArgument);
  EXPECT_EQ(tiny.ReleaseCount(), 1);
  // Now the recogniser throws, and the report of its error throws as well. Frames sent before the
  // engine is ready do not fail this way, so the loop goes on until one answers ProcessingFailed.
  lib.detector->throwOnFrame = true;
  std::uint64_t time = 20;
  ASSERT_TRUE(Eventually([&] {
    FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, time++);
    const std::int32_t code = detector->Receive(Media(frame));
    EXPECT_EQ(frame.ReleaseCount(), 1);
    return code == ProcessingFailed;
  }));
}

TEST_F(DetectorTest, FramesBeyondTheLibrarysIntSizesAreRefusedOrSkipped) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  const std::size_t before = lib.detector->frames.size();
  // A size beyond int is refused as a size of 0 is.
  FakeMediaFrame wide = FakeMediaFrame::Planar420(64, 48, time++);
  // 0x80000000 is 2147483648, one more than a 32-bit int holds. The buffer has only 64 bytes, so
  // the size has to be refused before pixels are read.
  wide.SetPlanar(0x80000000u, 48, std::vector<std::uint8_t>(64), 0x80000000u, {}, 0, {}, 0);
  EXPECT_EQ(detector->Receive(Media(wide)), InvalidArgument);
  FakeMediaFrame tall = FakeMediaFrame::Composite(64, 48, 64, time++);
  tall.SetSize(64, 0x80000000u);
  EXPECT_EQ(detector->Receive(Media(tall)), InvalidArgument);
  EXPECT_TRUE(logger.HasMessage("Invalid frame. Width 2147483648, height 48"));
  EXPECT_TRUE(logger.HasMessage("Invalid frame. Width 64, height 2147483648"));
  // A row step beyond int: the frame is skipped.
  FakeMediaFrame strided = FakeMediaFrame::Planar420(64, 48, time++);
  strided.SetPlanar(64, 48, std::vector<std::uint8_t>(64 * 48), 0x80000000u, {}, 0, {}, 0);
  EXPECT_EQ(detector->Receive(Media(strided)), Ok);
  EXPECT_TRUE(logger.HasMessage("Invalid planar frame: size 64x48, stride 2147483648 too large; frame skipped"));
  EXPECT_EQ(lib.detector->frames.size(), before);
  EXPECT_EQ(Deliver(time++), Ok);
  EXPECT_EQ(lib.detector->frames.size(), before + 1);
}

TEST_F(DetectorTest, ProcessingErrorAnswersFourAndTheNextFrameGoesOn) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  lib.detector->throwOnFrame = true;
  const std::uint64_t last = detector->LastProcessedTime();
  EXPECT_EQ(Deliver(time++), ProcessingFailed);
  EXPECT_TRUE(logger.HasMessage("Error during ProcessFrame: recogniser failed"));
  // A failed frame does not count as processed, so the time stays where it was.
  EXPECT_EQ(detector->LastProcessedTime(), last);
  lib.detector->throwOnFrame = false;
  EXPECT_EQ(Deliver(time), Ok);
  EXPECT_EQ(detector->LastProcessedTime(), time);
}

TEST_F(DetectorTest, EventsThenTargetListAtTheFrameTime) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  ASSERT_EQ(detector->SetValue("minPlateAR", 50), Ok);
  ASSERT_EQ(detector->SetValue("forceReportTimeout", 1), Ok);
  // Text, place and reliability are equal in both frames, so the second reading is no better than
  // the first.
  const auto open = [](std::uint64_t label) {
    return Open(5, {Reading(label, "BAB123", kRectA, 0.93f)}, "BAB123", 0.93f);
  };
  const std::size_t listsBefore = factory.Enumerators().size();
  EXPECT_EQ(Deliver(1665000000000, {{}, {open(1665000000000)}}), Ok);
  ASSERT_EQ(factory.Enumerators().size(), listsBefore + 1);
  EXPECT_EQ(factory.LastEnumerator()->GetTimestamp(), 1665000000000u);  // this frame's time
  const auto& targets = factory.LastEnumerator()->Targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->Id(), 5u);
  EXPECT_EQ(targets[0]->State(), Appeared);
  EXPECT_DOUBLE_EQ(targets[0]->Rectangle().x, 0.25);
  EXPECT_EQ(targets[0]->Property("ObjectClass"), "Vehicle");

  // 1100 ms later the track is old enough for an early report. The new reading also scores 93, and
  // an equal score does not replace the first, so best, begin and end time all stay at the first
  // frame.
  EXPECT_EQ(Deliver(1665000001100, {{}, {open(1665000001100)}}), Ok);
  const auto events = sink.Events();
  ASSERT_GE(events.size(), 2u);
  Zkt8Test::FakeDetectorEvent* plate = events[events.size() - 2];
  EXPECT_EQ(plate->Name(), "plateRecognized");
  EXPECT_EQ(plate->Timestamp(), 1665000000000u);  // the best reading's frame
  EXPECT_EQ(plate->GetState(), Zkt8Test::FakeDetectorEvent::State::Committed);
  EXPECT_EQ(plate->Text("DetectorsGroup"), "LprDetector");
  EXPECT_EQ(events.back()->Name(), "TargetList");
  // The rectangle is written as left, top, right, bottom: 250 + 125 = 375 gives 0.375, and 500 +
  // 125 = 625 gives 0.625. Times are cut to UTC seconds. The plate did not move, and Direction is
  // 0.
  EXPECT_EQ(plate->Text("Json"),
            "{\"Direction\":0,\"Hypotheses\":[{\"OCRQuality\":93,\"PlateCountry\":\"Germany\",\"PlateFull\":"
            "\"BAB123\",\"PlateRectangle\":[0.25,0.5,0.375,0.625],\"TimeBest\":\"20221005T200000\"}],"
            "\"TimeBegin\":\"20221005T200000\",\"TimeEnd\":\"20221005T200000\"}");
}

TEST_F(DetectorTest, PayloadSpeedAndVehicleKeys) {
  Make(DetectorMode::Live);
  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Kmph"), Ok);
  ASSERT_EQ(detector->SetValue("enableVehicleRecognition", true), Ok);
  PlateReport report;
  report.timeBegin = 1000;
  report.timeEnd = 1000;
  // The report holds metres per second: 15 x 3.6 = 54 km/h and 15 x 2.237 = 33.555 mph. Only the
  // key of the chosen unit is written.
  report.speed = 15.0;
  // Both have quality 80 and B is entered first, yet A has to come first in the payload.
  report.hypotheses["B"] = PlateHypothesis{80, "Russia", 1000, {}};
  report.hypotheses["A"] = PlateHypothesis{80, "Russia", 1000, {}};
  report.vehicle = VehicleAttributes{4, "Honda", "CB", "Red", 2};
  const Json::Value payload = detector->BuildPayload(report, 1);
  EXPECT_DOUBLE_EQ(payload["SpeedKmph"].asDouble(), 54.0);
  EXPECT_FALSE(payload.isMember("SpeedMph"));
  EXPECT_EQ(payload["Hypotheses"][0]["PlateFull"].asString(), "A");
  EXPECT_EQ(payload["VehicleClass"].asInt(), 4);
  EXPECT_EQ(payload["VehicleBrand"].asString(), "Honda");
  EXPECT_EQ(payload["HeadlightsStatus"].asInt(), 2);

  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Mph"), Ok);
  EXPECT_DOUBLE_EQ(detector->BuildPayload(report, 1)["SpeedMph"].asDouble(), 15.0 * 2.237);
  ASSERT_EQ(detector->SetValue("enableVehicleRecognition", false), Ok);
  // Mph is still chosen, so the speed key is missing because the report has no speed. The vehicle
  // data is still in the report, so its keys are missing because of the setting.
  report.speed.reset();
  const Json::Value bare = detector->BuildPayload(report, 1);
  EXPECT_FALSE(bare.isMember("SpeedMph"));
  EXPECT_FALSE(bare.isMember("VehicleBrand"));
}

TEST_F(DetectorTest, SpeedReachesThePayloadOfAFinishedTrack) {
  Make(DetectorMode::Live);
  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Kmph"), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 10.0), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 10.0), Ok);
  // The area is 0.1 of the frame on each side, 100 pixels at 1000 x 1000, and stands for 10 x 10
  // units, so ten pixels are one unit.
  Zkt8Test::FakePolyline area({{0.0, 0.0}, {0.1, 0.0}, {0.1, 0.1}, {0.0, 0.1}});
  area.SetId("area");
  area.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator areas({&area});
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  std::uint64_t time = 1;
  WarmUp(time);
  // 40 pixels in 1000 ms are 4 units per second, or 14.4 km/h. Track 9 was never listed as open,
  // so the speed has to come from the finished track's own readings.
  const auto first = Reading(10000, "X", {0, 0, 20, 20}, 0.9f);
  const auto second = Reading(11000, "X", {40, 0, 20, 20}, 0.9f);
  Deliver(11000, {{Finished(9, {first, second}, 0.9f)}, {}});
  const auto plates = sink.EventsNamed("plateRecognized");
  ASSERT_EQ(plates.size(), 1u);
  Json::Value payload;
  ASSERT_TRUE(Json::Reader().parse(plates[0]->Text("Json"), payload));
  EXPECT_NEAR(payload["SpeedKmph"].asDouble(), 4.0 * 3.6, 1e-6);
}

TEST_F(DetectorTest, ReplacementEngineKeepsMeasuringSpeed) {
  Make(DetectorMode::Live);
  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Kmph"), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 10.0), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 10.0), Ok);
  Zkt8Test::FakePolyline area({{0.0, 0.0}, {0.1, 0.0}, {0.1, 0.1}, {0.0, 0.1}});
  area.SetId("area");
  area.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator areas({&area});
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  std::uint64_t time = 1;
  WarmUp(time);
  EXPECT_TRUE(detector->Engine()->HasSpeedCalculator());
  // A changed country replaces the engine. The area is not set again, so the detector itself has
  // to give the new engine its speed calculator.
  ASSERT_EQ(detector->SetValue("country_1", "Russia"), Ok);
  Deliver(time++);
  EXPECT_TRUE(detector->Engine()->HasSpeedCalculator());
}

TEST_F(DetectorTest, FrameSizeChangeFlushesAndResetsThePlateRecogniser) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  ASSERT_EQ(detector->SetValue("minPlateAR", 10), Ok);
  Deliver(time, {{}, {Open(3, {Reading(time, "X", kRectA, 0.9f)}, "X", 0.9f)}});
  ++time;
  // What the recogniser hands out when flushed; it must be in place before the larger frame, whose
  // arrival triggers the flush.
  lib.detector->finalizeResult = {Finished(3, {Reading(time, "X", kRectA, 0.9f)}, 0.9f)};
  const int stops = lib.detector->stops;
  FakeMediaFrame bigger = FakeMediaFrame::Planar420(1280, 720, time);
  EXPECT_EQ(detector->Receive(Media(bigger)), Ok);
  EXPECT_EQ(lib.detector->stops, stops + 1);
  EXPECT_EQ(lib.detector->finalizeCalls, 1);
  const auto plates = sink.EventsNamed("plateRecognized");
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_EQ(factory.LastEnumerator()->GetTimestamp(), time);
  // The flushed plate was read in a 1000 x 1000 frame: its rectangles are fractions of that frame.
  const Json::Value rect = Payload(plates[0])["Hypotheses"][0]["PlateRectangle"];
  ASSERT_EQ(rect.size(), 4u);
  // Dividing by the new 1280 x 720 would give about 0.195 and 0.694 instead.
  EXPECT_DOUBLE_EQ(rect[0].asDouble(), 0.25);
  EXPECT_DOUBLE_EQ(rect[1].asDouble(), 0.5);
  const auto& targets = factory.LastEnumerator()->Targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->State(), Disappeared);
  EXPECT_DOUBLE_EQ(targets[0]->Rectangle().x, 0.25);
  EXPECT_DOUBLE_EQ(targets[0]->Rectangle().y, 0.5);
}

TEST_F(DetectorTest, DestroyingWithOpenTracksRaisesNothing) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  Deliver(time, {{}, {Open(3, {Reading(time, "X", kRectA, 0.9f)}, "X", 0.9f)}});
  ++time;
  const std::size_t events = sink.Events().size();
  // A finished plate is waiting to be flushed, so an event raised on destruction would show up in
  // the count.
  lib.detector->finalizeResult = {Finished(3, {Reading(time, "X", kRectA, 0.9f)}, 0.9f)};
  detector.reset();
  EXPECT_EQ(sink.Events().size(), events);
}

TEST_F(DetectorTest, DirectionFromTheAppearedAndTheFinalRectangles) {
  Make(DetectorMode::Live);
  std::uint64_t time = 1;
  WarmUp(time);
  const std::size_t lists = factory.Enumerators().size();
  EXPECT_EQ(Deliver(time++), Ok);  // nothing to report: no target list
  EXPECT_EQ(factory.Enumerators().size(), lists);

  // The same x, but 200 pixels lower. The first frame stores where the track appeared, the second
  // ends it here, and the move down gives Direction 1.
  const ZNRect lower{250, 700, 125, 125};
  Deliver(time, {{}, {Open(6, {Reading(time, "AB", kRectA, 0.9f)}, "AB", 0.9f)}});
  ++time;
  Deliver(time, {{Finished(6, {Reading(time - 1, "AB", kRectA, 0.9f), Reading(time, "AB", lower, 0.9f)}, 0.9f)}, {}});
  const auto plates = sink.EventsNamed("plateRecognized");
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_EQ(Payload(plates[0])["Direction"].asInt(), 1);
  EXPECT_TRUE(detector->Registry().Entries().empty());
  EXPECT_EQ(factory.LastEnumerator()->Targets().at(0)->State(), Disappeared);
}

TEST_F(DetectorTest, ArchiveReportCarriesTheTrackDirectionAndAnEmptyTargetList) {
  Make(DetectorMode::Archive);
  std::uint64_t time = 1;
  WarmUp(time);
  // One reading shows no movement, so Direction 2 has to come from the track's own UPWARD. Archive
  // mode lists no target for it, but the empty list is still sent, after the plate event.
  Deliver(time, {{Finished(2, {Reading(time, "AB", kRectA, 0.9f)}, 0.9f, VehicleDirection::UPWARD)}, {}});
  const auto plates = sink.EventsNamed("plateRecognized");
  ASSERT_EQ(plates.size(), 1u);
  EXPECT_EQ(Payload(plates[0])["Direction"].asInt(), 2);
  EXPECT_TRUE(factory.LastEnumerator()->Targets().empty());
  EXPECT_EQ(sink.Events().back()->Name(), "TargetList");
}

}  // namespace

TEST_F(DetectorTest, FailedBuildIsReportedOnceAnsweredFourAndRebuiltWhenASettingChanges) {
  Make(DetectorMode::Live);
  lib.failPlateBuilds = 1000;
  const std::string failure =
      "Lpr inference engine initialization attempt has failed: plate networks missing Retrying.";
  std::uint64_t time = 1000;
  // The frame that learns of the failure answers 4, and so does every frame after it. The build is
  // tried again only after waits of 1, 2, 4 ... seconds, not at every frame, and the same failure is
  // reported at error level once.
  ASSERT_TRUE(Eventually([&] { return Deliver(time++) == ProcessingFailed; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Deliver(time++), ProcessingFailed);
  // More than 50 frames were sent, so one build per frame would be far over this limit.
  EXPECT_LE(lib.PlateBuilds().size(), 5u);
  const auto messages = logger.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), failure), 1);
  EXPECT_TRUE(lib.detector->frames.empty());

  // A changed setting makes a new engine at once, which builds again.
  const std::size_t builds = lib.PlateBuilds().size();
  lib.failPlateBuilds = 0;
  ASSERT_EQ(detector->SetValue("country_1", "Russia"), Ok);
  ASSERT_TRUE(Eventually([&] {
    // While the new engine builds, frames answer Ok again: the failure of the replaced engine must
    // not carry over.
    EXPECT_EQ(Deliver(time++), Ok);
    return !lib.detector->frames.empty();
  }));
  EXPECT_GT(lib.PlateBuilds().size(), builds);
}
