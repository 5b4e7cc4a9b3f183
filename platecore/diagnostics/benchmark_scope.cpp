#include "diagnostics/benchmark_scope.h"

#include "diagnostics/benchmark_statistics.h"
#include "diagnostics/trace_recording.h"

namespace ZBenchmark {

namespace {

// The key path of the recording scopes open on this thread, and how many there are.
thread_local std::string openKeyPath;
thread_local std::int32_t openDepth = 0;

}  // namespace

Scope::Scope(const std::string& name) : name_(name) {
  if (!isTracing()) return;
  recording_ = true;
  outerKeyLength_ = openKeyPath.size();
  if (openDepth > 0) openKeyPath += benchmarkKeySeparator();
  openKeyPath += name_;
  ++openDepth;
  start_ = traceClockMicros();
}

Scope::~Scope() {
  if (!recording_) return;
  const std::uint64_t end = traceClockMicros();
  --openDepth;
  try {
    recordTraceSection(name_, openKeyPath, start_, end - start_, openDepth);
  } catch (...) {
    // Tracing never disturbs the code it measures.
  }
  openKeyPath.resize(outerKeyLength_);
}

void Scope::mark(const std::string& /*section*/) {}

}  // namespace ZBenchmark
