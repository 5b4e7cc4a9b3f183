/*
 * Builds the message for a mismatched benchmark stop and stores it first-come in a sink, under the
 * sink's mutex. checkBenchmarkStopKey joins the two steps for the process-wide sink.
 */
#include "diagnostics/benchmark_errors.h"

#include "diagnostics/benchmark_statistics.h"

namespace ZBenchmark {

void reportBenchmarkError(BenchmarkErrorSink& sink, const std::string& message, const std::string& location,
                          std::int32_t line) {
  std::lock_guard<std::mutex> lock(sink.mutex);
  // An empty firstError marks the slot as free; once it is filled, later errors are dropped.
  if (!sink.firstError.empty()) return;
  sink.firstError = message;
  if (!location.empty()) sink.firstError += "\nLocation: " + location + " > line: " + std::to_string(line);
}

std::string benchmarkStopMismatch(const std::string& lastKeyPath, const std::string& stopKey) {
  // For "load » read file" the cut is the space before "file", so lastKey is "file".
  const std::size_t cut = lastKeyPath.find_last_of(benchmarkKeySeparator());
  const std::string lastKey = cut == std::string::npos ? lastKeyPath : lastKeyPath.substr(cut + 1);
  return "benchmarkStop(\"" + stopKey + "\") not matched with last key \"" + lastKey + "\"";
}

// Makes no comparison itself: call it only once the keys are known to differ.
void checkBenchmarkStopKey(const std::string& lastKeyPath, const std::string& stopKey, const std::string& location,
                           std::int32_t line) {
  reportBenchmarkError(benchmarkErrorSink(), benchmarkStopMismatch(lastKeyPath, stopKey), location, line);
}

}  // namespace ZBenchmark
