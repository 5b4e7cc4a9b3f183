/*
 * Tests the writer of trace files on its own, comparing the exact text or parsing it back. Opening
 * writes the header, direct calls append events at once, and addEvent holds events back until
 * close sorts and writes them before the footer. After close the file must no longer change. If
 * the path cannot be opened, the error string is filled and later calls do nothing.
 */
#include "diagnostics/trace_serializer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

using ZBenchmark::Tracing::Serializer;
using ZBenchmark::Tracing::TraceEvent;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reports failure through its result, so the caller can stop before reading an incomplete root.
bool parses(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, &root, &errors);
}

class TraceSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = fs::temp_directory_path() / ("trace_serializer_" + std::to_string(::getpid()) + "_" + test + ".json");
  }
  void TearDown() override { fs::remove(path); }
  fs::path path;
};

TEST_F(TraceSerializerTest, AnEmptyTraceIsTheHeaderAndTheFooter) {
  // The serializer lives only in the inner block, so its destructor has to write the footer before
  // the file is read.
  std::string error;
  { Serializer serializer(path.string(), false, error); }
  EXPECT_TRUE(error.empty());
  const std::string text = readAll(path);
  EXPECT_EQ(text, "{\"otherData\": {},\"traceEvents\":[{}]}");
  // The header takes 34 characters and the footer "]}" the other two.
  EXPECT_EQ(text.size(), 36u);
}

TEST_F(TraceSerializerTest, WritesEventsAtOnceAndTheBufferInTimeOrderAtClose) {
  std::string error;
  Serializer serializer(path.string(), true, error);
  serializer.writeThreadName(0, "main");
  // The thread id is the largest unsigned 32-bit value, which a signed field would print as
  // negative.
  serializer.writeCompleteEvent(TraceEvent{"now", 4294967295u, 5, 6, 0}, false);
  EXPECT_EQ(
      readAll(path),
      "{\"otherData\": {},\"traceEvents\":[{}"
      ",{\"cat\":\"function\",\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":0,\"tid\":0,\"args\":{\"name\":\"main\"}}"
      ",{\"cat\":\"function\",\"dur\":6,\"name\":\"now\",\"ph\":\"X\",\"pid\":0,\"tid\":4294967295,\"ts\":5}");
  // These five are added out of order and stay in memory until close. Three share time 10, so that
  // the rules for ties show.
  serializer.addEvent(TraceEvent{"late", 1, 20, 1, 0});
  serializer.addEvent(TraceEvent{"tieB", 1, 10, 3, 2});
  serializer.addEvent(TraceEvent{"tieA", 1, 10, 3, -1});
  serializer.addEvent(TraceEvent{"long", 1, 10, 9, 5});
  serializer.addEvent(TraceEvent{"zero", 1, 0, 1, 0});
  serializer.close();
  const std::string closed = readAll(path);
  // A second close must not add another footer, and the two writes after it must be ignored.
  serializer.close();
  serializer.writeCompleteEvent(TraceEvent{"after", 1, 1, 1, 0}, false);
  serializer.writeThreadName(1, "after");
  EXPECT_EQ(readAll(path), closed) << "a closed trace stays as it is";

  Json::Value root;
  ASSERT_TRUE(parses(closed, root));
  std::string order;
  for (const Json::Value& event : root["traceEvents"]) {
    // Only timed events carry "ts"; this skips the leading empty object and the thread name.
    if (event.isMember("ts")) order += event["name"].asString() + " ";
  }
  // "now" has time 5 yet comes before "zero" at 0, because it was written directly and only the
  // buffer is sorted. At time 10 the longer event, 9 against 3, goes first; the remaining tie is
  // settled by the last field, -1 before 2.
  EXPECT_EQ(order, "now zero long tieA tieB late ");
}

TEST_F(TraceSerializerTest, EscapesNamesSoTheFileStaysValidJson) {
  std::string error;
  {
    Serializer serializer(path.string(), false, error);
    serializer.writeThreadName(3, "worker \"1\"\\");
    serializer.writeCompleteEvent(TraceEvent{"a\"b\\c\nd", 3, 1, 2, 0}, false);
  }
  Json::Value root;
  ASSERT_TRUE(parses(readAll(path), root));
  // Index 0 is the empty object from the header, so the thread name is element 1 and the event
  // element 2. Both must come back exactly as passed in, quotes, backslashes and line break
  // included.
  EXPECT_EQ(root["traceEvents"][1]["args"]["name"].asString(), "worker \"1\"\\");
  EXPECT_EQ(root["traceEvents"][2]["name"].asString(), "a\"b\\c\nd");
}

TEST_F(TraceSerializerTest, AnUnopenablePathFillsTheErrorAndWritesNothing) {
  const std::string bad = (fs::temp_directory_path() / "no_such_directory_for_traces" / "t.json").string();
  // Starts with old text to show that the message replaces it and is not appended.
  std::string error = "old";
  Serializer serializer(bad, false, error);
  EXPECT_EQ(error, "ZBenchmark::Tracing::Serializer could not open results file:\n" + bad);
  EXPECT_FALSE(serializer.isOpen());
  serializer.writeCompleteEvent(TraceEvent{"x", 1, 1, 1, 0}, false);
  serializer.close();
  EXPECT_FALSE(fs::exists(bad));
}

}  // namespace
