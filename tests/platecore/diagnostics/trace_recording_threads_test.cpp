/*
 * Lets four threads record sections while the main thread switches the recording to a second file.
 * Afterwards both files must parse, no section may be lost or doubled, and each named thread may
 * be named only once per file. The split between the files depends on timing, so only their total
 * is checked exactly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "diagnostics/benchmark_scope.h"
#include "diagnostics/benchmark_statistics.h"
#include "diagnostics/trace_recording.h"

namespace fs = std::filesystem;
using namespace ZBenchmark;

namespace {

TEST(TraceRecordingThreads, EveryThreadsSectionsArriveWholeUnderItsOneName) {
  const fs::path path = fs::temp_directory_path() / ("trace_threads_" + std::to_string(::getpid()) + ".json");
  constexpr int kThreads = 4;
  constexpr int kSections = 200;
  startTracing(path.string(), "", 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run. The quotes
    // in the names also put the escaping to the test: unescaped, they would make the file invalid
    // JSON.
    threads.emplace_back([t] {
      // Half the threads name themselves before the first section, half after it.
      if (t % 2 == 0) setTraceThreadName("worker \"" + std::to_string(t) + "\"");
      for (int i = 0; i < kSections; ++i) {
        Scope scope("section");
        // Names the thread while its first section is still open, before that section has ended.
        if (i == 0 && t % 2 == 1) setTraceThreadName("worker \"" + std::to_string(t) + "\"");
      }
    });
  }
  // Starting again on another file while the threads write leaves both files whole.
  const fs::path second = path.string() + ".second";
  startTracing(second.string(), "", 0);
  // All threads must have finished before the statistics are merged and the recording stopped,
  // otherwise late sections would be missing from the totals.
  for (std::thread& thread : threads) thread.join();
  const BenchmarkStatisticsMap statistics = mergeBenchmarkStatistics();
  stopTracing();

  int events = 0;
  for (const fs::path& file : {path, second}) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::ifstream in(file, std::ios::binary);
    Json::Value root;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << file << ": " << errors;
    // Counted afresh for each file: a thread active in both recordings is named once in each.
    std::map<Json::UInt, int> namesPerThread;
    for (const Json::Value& event : root["traceEvents"]) {
      if (event["ph"] == "M") ++namesPerThread[event["tid"].asUInt()];
      if (event["ph"] == "X") ++events;
    }
    for (const auto& entry : namesPerThread) EXPECT_EQ(entry.second, 1) << file;
    fs::remove(file);
  }
  // 4 threads with 200 sections give 800 events, whichever file each one landed in.
  EXPECT_EQ(events, kThreads * kSections);
  const auto found = statistics.find("section");
  // The key may be absent, since the threads can finish before the second recording starts. Any
  // count from 0 to 800 is therefore valid.
  const int counted = found == statistics.end() ? 0 : found->second.count;
  EXPECT_LE(counted, kThreads * kSections) << "only sections of the second recording count";
}

}  // namespace
