/*
 * Follows a recording from start to stop and checks the file, the statistics and the error sink.
 * Starting opens a trace file, each scope that ends adds one event and one count under its nested
 * key, and stopping completes the file so that it can be parsed. The recording is shared by the
 * whole process, so each test here must stop it before the next begins. The remaining tests cover
 * error messages and the layout of the statistics table without a recording.
 */
#include "diagnostics/trace_recording.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "diagnostics/benchmark_errors.h"
#include "diagnostics/benchmark_scope.h"
#include "diagnostics/benchmark_statistics.h"

namespace fs = std::filesystem;
using namespace ZBenchmark;

namespace {

// The empty first object lets every later event be written with a leading comma, with no special
// case for the first one.
const char kEmptyTrace[] = "{\"otherData\": {},\"traceEvents\":[{}]}";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A parse error is reported as a test failure but does not stop the test; the root is returned all
// the same.
Json::Value parse(const fs::path& path) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::ifstream in(path, std::ios::binary);
  Json::Value root;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
  return root;
}

class TraceRecordingTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Built from process id, test name and suffix, so the path is the same on each call within a
    // test and differs between tests and parallel runs.
    return fs::temp_directory_path() / ("trace_" + std::to_string(::getpid()) + "_" + test + "_" + name);
  }
  void TearDown() override {
    // Must come before the removal, so that no file is deleted while a recording still writes to
    // it and nothing carries over to the next test.
    stopTracing();
    for (const char* name : {"a", "b"}) fs::remove(file(name));
  }
};

TEST_F(TraceRecordingTest, WithoutARecordingNothingIsWritten) {
  stopTracing();
  setTraceThreadName("idle");
  { Scope scope("idle"); }
  EXPECT_FALSE(isTracing());
}

TEST_F(TraceRecordingTest, ScopesRecordOneEventEachUnderTheirThreadsName) {
  startTracing(file("a").string(), "", 0);
  ASSERT_TRUE(isTracing());
  setTraceThreadName("main");
  for (int frame = 0; frame < 3; ++frame) {
    // Declared outer first, so the inner scope ends first and its key is nested under "frame".
    Scope outer("frame");
    Scope inner("prepare");
    inner.mark("text");
  }
  stopTracing();
  const Json::Value root = parse(file("a"));
  // The trace stores only the low 32 bits of the thread key, so the expected value is cut down in
  // the same way.
  const auto tid = static_cast<Json::UInt>(currentThreadKey() & 0xFFFFFFFFu);
  int frames = 0;
  int prepares = 0;
  int names = 0;
  for (const Json::Value& event : root["traceEvents"]) {
    if (event["ph"] == "M") {
      ++names;
      EXPECT_EQ(event["args"]["name"].asString(), "main");
    } else if (event["ph"] == "X") {
      EXPECT_EQ(event["tid"].asUInt(), tid);
      frames += event["name"] == "frame" ? 1 : 0;
      prepares += event["name"] == "prepare" ? 1 : 0;
    }
  }
  // The name was set once and three rounds of scopes followed, so it must not be repeated for each
  // event.
  EXPECT_EQ(names, 1);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(prepares, 3);
  // The counts are still available after the recording has stopped. The nested key joins both
  // names with the separator, a right-pointing double angle mark in UTF-8 between blanks.
  const BenchmarkStatisticsMap statistics = mergeBenchmarkStatistics();
  EXPECT_EQ(statistics.at("frame").count, 3);
  EXPECT_EQ(statistics.at("frame \xC2\xBB prepare").count, 3);
}

// The second start closes the first file with its footer, while the new file has only its header
// until it is closed in turn.
TEST_F(TraceRecordingTest, ANewRecordingCompletesThePreviousFile) {
  startTracing(file("a").string(), "", 0);
  startTracing(file("b").string(), "", 0);
  EXPECT_EQ(readAll(file("a")), kEmptyTrace);
  EXPECT_EQ(readAll(file("b")), "{\"otherData\": {},\"traceEvents\":[{}");
  // Starting again on the open file's own path completes it first.
  { Scope scope("kept"); }
  // The event "kept" was written to this path, but the restart completes and then truncates the
  // file, so an empty trace is what remains.
  startTracing(file("b").string(), "", 0);
  stopTracing();
  EXPECT_EQ(readAll(file("b")), kEmptyTrace);
}

TEST_F(TraceRecordingTest, AFailedStartLeavesNoRecordingAndKeepsTheFirstError) {
  startTracing(file("a").string(), "", 0);
  const std::string bad = (fs::temp_directory_path() / "no_such_directory_for_traces" / "t.json").string();
  // The running recording is completed before the new file is opened, so a failed start leaves
  // none active. The line number goes into the message as given, even when negative.
  startTracing(bad, "bench.cpp", -5);
  EXPECT_FALSE(isTracing());
  EXPECT_EQ(readAll(file("a")), kEmptyTrace);
  EXPECT_EQ(benchmarkErrorSink().firstError, "ZBenchmark::Tracing::Serializer could not open results file:\n" + bad +
                                                 "\nLocation: bench.cpp > line: -5");
  // Reports a key mismatch as a second error, which must not replace the first.
  checkBenchmarkStopKey("a", "b", "", 0);
  EXPECT_EQ(benchmarkErrorSink().firstError.rfind("ZBenchmark::Tracing::Serializer", 0), 0u) << "the first error stays";
}

TEST(BenchmarkErrors, TheSinkKeepsOnlyTheFirstNonEmptyReport) {
  BenchmarkErrorSink sink;
  reportBenchmarkError(sink, "", "", 0);
  EXPECT_EQ(sink.firstError, "");
  reportBenchmarkError(sink, "first", "", 7);
  reportBenchmarkError(sink, "second", "here", 1);
  EXPECT_EQ(sink.firstError, "first");
  BenchmarkErrorSink located;
  reportBenchmarkError(located, "m", "file.cpp", -5);
  EXPECT_EQ(located.firstError, "m\nLocation: file.cpp > line: -5");
}

// The last key is whatever follows the last separator. A path that ends in a separator, like an
// empty one, therefore has an empty last key.
TEST(BenchmarkErrors, NamesTheLastKeyOfThePath) {
  struct Case {
    std::string path;
    std::string lastKey;
  };
  const std::string& separator = benchmarkKeySeparator();
  EXPECT_EQ(separator, " \xC2\xBB ");
  const Case cases[] = {
      {"frame", "frame"}, {"frame" + separator + "prepare", "prepare"}, {"frame" + separator, ""}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(benchmarkStopMismatch(c.path, "stop"),
              "benchmarkStop(\"stop\") not matched with last key \"" + c.lastKey + "\"")
        << c.path;
  }
}

// The first column is left-aligned and the second right-aligned, so "count" and "40" end at the
// same position. An empty row becomes a blank line, and a row may have more cells than the first.
TEST(BenchmarkStatistics, FormatsAnAlignedTable) {
  EXPECT_EQ(formatBenchmarkTable({}), "");
  EXPECT_EQ(formatBenchmarkTable({{"key", "count"}, {}, {"detection", "40", "extra"}}),
            "key        count\n"
            "\n"
            "detection     40 extra\n");
}

}  // namespace
