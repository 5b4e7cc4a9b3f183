#pragma once

#include <cstdint>
#include <string>

namespace ZBenchmark {

// At most one trace recording at a time, writing one trace file. `location` and `line` name the caller's
// place in the source and are used only in error texts. A path that cannot be opened is reported to the
// benchmark error sink and leaves no recording open.
void startTracing(const std::string& path, const std::string& location, std::int32_t line);
// Completes and closes the open trace file; nothing without one.
void stopTracing();
// Whether a recording is open.
bool isTracing();

// Names the calling thread in trace files: at once in the open one, and in each later one when the
// thread first records a section there.
void setTraceThreadName(const std::string& name);

// 64-bit FNV-1a of the calling thread's 32-bit id; its low 32 bits are the thread's id in trace files.
std::uint64_t currentThreadKey();

// Adds one section of the calling thread to the open recording: a complete event written in time order
// when the recording closes, and its time under `key` in the statistics. Nothing without a recording.
void recordTraceSection(const std::string& name, const std::string& key, std::uint64_t startMicros,
                        std::uint64_t durationMicros, std::int32_t depth);

// Microseconds on the monotonic clock that trace events use.
std::uint64_t traceClockMicros();

}  // namespace ZBenchmark
