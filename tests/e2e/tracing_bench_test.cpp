// tracking_cpu_bench --trace over the sample video: the trace file is valid JSON with one complete event
// per scope and one thread name per thread, and the statistics count the frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <json/json.h>

namespace fs = std::filesystem;

namespace {

// Passed to the bench as --frames and used below to work out the expected counts.
constexpr int kFrames = 12;

bool parse(const std::string& text, Json::Value& root, std::string& errors) {
  Json::CharReaderBuilder builder;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, &root, &errors);
}

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// is written as a closing quote, an escaped quote and an opening one: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(TracingBench, TraceHoldsEveryScopeOnItsNamedThread) {
  const fs::path trace = fs::temp_directory_path() / ("bench_trace_" + std::to_string(::getpid()) + ".json");
  // Standard error is dropped and the standard output must be a single JSON document, the summary.
  const std::string command =
      shellQuoted(ZORVAN_E2E_BENCH) + " --networks " + shellQuoted(ZORVAN_E2E_NETWORKS_DIR) + " --video " +
      shellQuoted(std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi") + " --frames " + std::to_string(kFrames) +
      " --countries 40,11 --backend opencv --threads 1 --trace " + shellQuoted(trace.string()) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line += buffer;
  // pclose waits for the bench to end, so the trace file is complete before it is opened below.
  ASSERT_EQ(::pclose(pipe), 0) << line;

  Json::Value summary;
  std::string errors;
  ASSERT_TRUE(parse(line, summary, errors)) << errors << "\n" << line;
  std::ifstream in(trace, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Removed before the text is checked, so a failed assertion does not leave the file behind.
  fs::remove(trace);
  Json::Value root;
  ASSERT_TRUE(parse(text.str(), root, errors)) << errors;

  std::map<std::string, int> eventsByName;
  std::map<Json::UInt, int> namesByThread;
  std::set<std::string> threadNames;
  std::set<Json::UInt> threadsWithEvents;
  // In the trace format "X" marks a complete event with its duration and "M" metadata, which here
  // gives a thread its name.
  for (const Json::Value& event : root["traceEvents"]) {
    if (event["ph"] == "X") {
      ++eventsByName[event["name"].asString()];
      threadsWithEvents.insert(event["tid"].asUInt());
    } else if (event["ph"] == "M") {
      ++namesByThread[event["tid"].asUInt()];
      threadNames.insert(event["args"]["name"].asString());
    }
  }
  // A thread without a name reads as 0 and one named twice as 2, so both fail.
  for (Json::UInt tid : threadsWithEvents) EXPECT_EQ(namesByThread[tid], 1) << "thread " << tid;
  EXPECT_EQ(threadNames, (std::set<std::string>{"main", "detection", "recognition", "tracking"}));

  // Every frame reaches the tracking stage once on each road, the synchronous and the queued one.
  EXPECT_EQ(eventsByName["tracking"], 2 * kFrames);
  const Json::Value& statistics = summary["trace"]["statistics"];
  EXPECT_EQ(statistics["tracking"]["count"].asInt(), 2 * kFrames);
  // The totals over all scope names must agree: the tracking scope, for one, adds 2 * 12 = 24 to
  // either side.
  int counted = 0;
  for (const std::string& key : statistics.getMemberNames()) counted += statistics[key]["count"].asInt();
  int events = 0;
  for (const auto& entry : eventsByName) events += entry.second;
  EXPECT_EQ(counted, events) << "one complete event per scope";
}

}  // namespace
