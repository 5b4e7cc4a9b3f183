/*
 * Collects section times in one map per thread and merges them by key on request. The registry and
 * its maps are shared between threads, so recording, clearing and merging each hold
 * statisticsMutex while they use them. The table formatter is separate and touches no shared
 * state.
 */
#include "diagnostics/benchmark_statistics.h"

#include <algorithm>

#include "diagnostics/benchmark_globals.h"
#include "diagnostics/trace_recording.h"

namespace ZBenchmark {

namespace {

BenchmarkStatisticsMap emptyMap() {
  BenchmarkStatisticsMap map(8);
  map.max_load_factor(1.0f);
  return map;
}

}  // namespace

void recordBenchmarkStatistics(const std::string& key, double microseconds) {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.statisticsMutex);
  auto& map = globals.statisticsRegistry[currentThreadKey()];
  // The registry slot is a null pointer for a new thread, or after a clear, and gets its map here
  // on first use.
  if (!map) map = std::make_shared<BenchmarkStatisticsMap>(emptyMap());
  BenchmarkStatistics& entry = (*map)[key];
  entry.total += microseconds;
  ++entry.count;
}

void clearBenchmarkStatistics() {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.statisticsMutex);
  globals.statisticsRegistry.clear();
}

BenchmarkStatisticsMap mergeBenchmarkStatistics() {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.statisticsMutex);
  BenchmarkStatisticsMap result = emptyMap();
  for (const auto& thread : globals.statisticsRegistry) {
    if (!thread.second) continue;
    if (result.empty()) {
      // While nothing has been merged yet, the map is taken whole. It is a copy, so adding later
      // threads to it leaves the registry unchanged.
      result = *thread.second;
      continue;
    }
    for (const auto& entry : *thread.second) {
      const auto found = result.find(entry.first);
      if (found == result.end()) {
        result.emplace(entry.first, entry.second);
      } else {
        found->second.total += entry.second.total;
        found->second.count += entry.second.count;
      }
    }
  }
  return result;
}

std::string formatBenchmarkTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      // With the rows {"ab", "7"} and {"c", "100"} the widths are 2 and 3: "7" gets three spaces
      // before it and "c" two after it.
      const std::string padding(widths[i] + 1 - row[i].size(), ' ');
      out += i == 0 ? row[i] + padding : padding + row[i];
    }
    out += '\n';
  }
  return out;
}

}  // namespace ZBenchmark
