#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace ZBenchmark {

// Keeps the first benchmark error reported, with where it was reported from.
struct BenchmarkErrorSink {
  std::mutex mutex;
  std::string firstError;
};

// The process-wide sink.
BenchmarkErrorSink& benchmarkErrorSink();

// Stores the message (and, with a location, "\nLocation: <location> > line: <line>") unless an error is
// stored already.
void reportBenchmarkError(BenchmarkErrorSink& sink, const std::string& message, const std::string& location,
                          std::int32_t line);

// The text reported for a stop key that does not match the last key of the path: the text after the last
// byte of the path that is one of the separator's bytes, or the whole path without such a byte.
std::string benchmarkStopMismatch(const std::string& lastKeyPath, const std::string& stopKey);

// Reports a benchmark stop whose key did not match the innermost open key (the last key of the path).
void checkBenchmarkStopKey(const std::string& lastKeyPath, const std::string& stopKey, const std::string& location,
                           std::int32_t line);

}  // namespace ZBenchmark
