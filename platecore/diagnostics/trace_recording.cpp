/*
 * Runs one trace recording for the whole process. Sections from any thread pass under one mutex
 * into the current serializer's buffer and into the statistics, and the file is completed when the
 * recording is stopped or replaced. Each successful start raises a generation number, by which a
 * thread knows whether its name is already in the present file.
 */
#include "diagnostics/trace_recording.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "diagnostics/benchmark_globals.h"

namespace ZBenchmark {

namespace {

// The name the calling thread gave itself, and the last recording it was named in.
thread_local std::string threadName;
thread_local std::uint64_t namedInRecording = 0;

// Asks the file system as well, so two spellings or links of one file match. A failed query, such
// as for a file that does not exist, counts as different.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::uint32_t traceThreadId() { return static_cast<std::uint32_t>(currentThreadKey() & 0xFFFFFFFFu); }

}  // namespace

BenchmarkGlobals& benchmarkGlobals() {
  // Built on first use, so code running during static initialisation can already call this; other
  // threads wait while the first constructs it.
  static BenchmarkGlobals globals;
  return globals;
}

BenchmarkErrorSink& benchmarkErrorSink() { return benchmarkGlobals().errorSink; }

const std::string& benchmarkKeySeparator() { return benchmarkGlobals().keySeparator; }

std::uint64_t currentThreadKey() {
  const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  std::uint64_t hash = 14695981039346656037ull;
  // The bytes go in from the lowest up, whatever the machine's byte order: id 258 is hashed as 2,
  // 1, 0, 0.
  for (int i = 0; i < 4; ++i) {
    hash ^= (id >> (8 * i)) & 0xFFu;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::uint64_t traceClockMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void startTracing(const std::string& path, const std::string& location, std::int32_t line) {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.traceRecordingMutex);
  auto& current = globals.currentTraceSerializer;
  // Opening the open file again would truncate it under its own writer: complete it first.
  if (current && sameFile(current->path(), path)) {
    globals.tracing = false;
    current.reset();
  }
  std::string error;
  auto fresh = std::make_unique<Tracing::Serializer>(path, false, error);
  // The new file is opened before the old recording is completed, and destroying the old
  // serializer writes its buffered events. A failed open therefore still ends the previous
  // recording.
  std::unique_ptr<Tracing::Serializer> previous = std::move(current);
  current = std::move(fresh);
  previous.reset();
  if (!error.empty()) {
    globals.tracing = false;
    current.reset();
    reportBenchmarkError(globals.errorSink, error, location, line);
    return;
  }
  // Done only once the file is open and still under the mutex, so no section can land between the
  // old statistics and the new recording.
  clearBenchmarkStatistics();
  ++globals.traceGeneration;
  globals.tracing = true;
}

// The flag drops first, then destroying the serializer writes the buffered events and the footer.
// The mutex is held throughout, so no thread can be using the serializer meanwhile.
void stopTracing() {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.traceRecordingMutex);
  globals.tracing = false;
  std::unique_ptr<Tracing::Serializer> detached = std::move(globals.currentTraceSerializer);
  detached.reset();
}

// A relaxed read is enough for a hint: recordTraceSection checks the serializer again under the
// mutex.
bool isTracing() { return benchmarkGlobals().tracing.load(std::memory_order_relaxed); }

void setTraceThreadName(const std::string& name) {
  // Kept even without a recording, so that recordTraceSection can write it into a later one.
  threadName = name;
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.traceRecordingMutex);
  if (!globals.currentTraceSerializer) return;
  globals.currentTraceSerializer->writeThreadName(traceThreadId(), name);
  namedInRecording = globals.traceGeneration.load();
}

void recordTraceSection(const std::string& name, const std::string& key, std::uint64_t startMicros,
                        std::uint64_t durationMicros, std::int32_t depth) {
  BenchmarkGlobals& globals = benchmarkGlobals();
  std::lock_guard<std::mutex> lock(globals.traceRecordingMutex);
  Tracing::Serializer* serializer = globals.currentTraceSerializer.get();
  if (!serializer) return;
  const std::uint32_t tid = traceThreadId();
  const std::uint64_t recording = globals.traceGeneration.load();
  // The stored generation differs in a thread's first section of a recording, so the name is
  // written once per file; an unnamed thread writes none.
  if (namedInRecording != recording && !threadName.empty()) {
    serializer->writeThreadName(tid, threadName);
    namedInRecording = recording;
  }
  // The depth becomes the tie key: of two sections with equal start and duration, the one with the
  // smaller depth comes first.
  serializer->addEvent(Tracing::TraceEvent{name, tid, startMicros, durationMicros, depth});
  recordBenchmarkStatistics(key, static_cast<double>(durationMicros));
}

}  // namespace ZBenchmark
