#pragma once

#include <cstdint>
#include <string>

#include "api/export.h"

namespace ZBenchmark {

// At most one trace recording at a time, writing one trace file. `location` and `line` name the caller's
// place in the source and are used only in error texts. A path that cannot be opened is reported to the
// benchmark error sink and leaves no recording open.
PLATECORE_API void startTracing(const std::string& path, const std::string& location, std::int32_t line);
// Completes and closes the open trace file; nothing without one.
PLATECORE_API void stopTracing();
// Whether a recording is open.
PLATECORE_API bool isTracing();

// Names the calling thread in trace files: at once in the open one, and in each later one when the
// thread first records a section there.
PLATECORE_API void setTraceThreadName(const std::string& name);

// 64-bit FNV-1a of the calling thread's 32-bit id; its low 32 bits are the thread's id in trace files.
PLATECORE_API std::uint64_t currentThreadKey();

// Adds one section of the calling thread to the open recording: a complete event written in time order
// when the recording closes, and its time under `key` in the statistics. Nothing without a recording.
PLATECORE_API void recordTraceSection(const std::string& name, const std::string& key, std::uint64_t startMicros,
                                      std::uint64_t durationMicros, std::int32_t depth);

// Microseconds on the monotonic clock that trace events use.
PLATECORE_API std::uint64_t traceClockMicros();

}  // namespace ZBenchmark
