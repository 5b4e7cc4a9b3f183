#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "api/export.h"

namespace ZBenchmark {

// Keeps the first benchmark error reported, with where it was reported from.
struct BenchmarkErrorSink {
  std::mutex mutex;
  std::string firstError;
};

// The process-wide sink.
PLATECORE_API BenchmarkErrorSink& benchmarkErrorSink();

// Stores the message (and, with a location, "\nLocation: <location> > line: <line>") unless an error is
// stored already.
PLATECORE_API void reportBenchmarkError(BenchmarkErrorSink& sink, const std::string& message,
                                        const std::string& location, std::int32_t line);

// The text reported for a stop key that does not match the last key of the path: the text after the last
// byte of the path that is one of the separator's bytes, or the whole path without such a byte.
PLATECORE_API std::string benchmarkStopMismatch(const std::string& lastKeyPath, const std::string& stopKey);

// Reports a benchmark stop whose key did not match the innermost open key (the last key of the path).
PLATECORE_API void checkBenchmarkStopKey(const std::string& lastKeyPath, const std::string& stopKey,
                                         const std::string& location, std::int32_t line);

}  // namespace ZBenchmark
