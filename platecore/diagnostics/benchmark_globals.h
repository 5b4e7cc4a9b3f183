#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "diagnostics/benchmark_errors.h"
#include "diagnostics/benchmark_statistics.h"
#include "diagnostics/trace_serializer.h"

namespace ZBenchmark {

// The benchmark facility's process-wide state, built once in this order and destroyed in the reverse
// order, so that an open trace recording is completed first.
struct BenchmarkGlobals {
  BenchmarkErrorSink errorSink;
  std::string keySeparator{" \xC2\xBB "};
  std::mutex statisticsMutex;  // guards the registry and every thread's map
  std::unordered_map<std::uint64_t, std::shared_ptr<BenchmarkStatisticsMap>> statisticsRegistry{8};
  std::mutex traceRecordingMutex;  // guards currentTraceSerializer
  std::unique_ptr<Tracing::Serializer> currentTraceSerializer;
  std::atomic<bool> tracing{false};               // a recording is open
  std::atomic<std::uint64_t> traceGeneration{0};  // counts the recordings started
};

BenchmarkGlobals& benchmarkGlobals();

}  // namespace ZBenchmark
