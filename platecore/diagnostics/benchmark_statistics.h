#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZBenchmark {

// Time spent in one key (a path of nested section names) on one thread.
struct BenchmarkStatistics {
  double total = 0.0;  // microseconds
  std::int32_t count = 0;
};

using BenchmarkStatisticsMap = std::unordered_map<std::string, BenchmarkStatistics>;

// " » ": joins the names of nested sections into a key path.
const std::string& benchmarkKeySeparator();

// Adds one section of `microseconds` under `key` to the calling thread's statistics.
void recordBenchmarkStatistics(const std::string& key, double microseconds);
// Forgets every thread's statistics.
void clearBenchmarkStatistics();
// Every thread's statistics merged by key: totals and counts added up.
BenchmarkStatisticsMap mergeBenchmarkStatistics();

// Rows of text as an aligned table: the first column left-aligned, the others right-aligned, each one
// character wider than its longest cell; one line per row.
std::string formatBenchmarkTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace ZBenchmark
