#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace ZBenchmark {
namespace Tracing {

// One timed section of a trace: `ts` and `dur` in microseconds.
struct TraceEvent {
  std::string name;
  std::uint32_t tid = 0;
  std::uint64_t ts = 0;
  std::uint64_t dur = 0;
  std::int32_t tieKey = 0;  // third ordering key of the buffer; not written
};

// Buffer order: earlier start first, then the longer section, then the smaller tie key.
bool traceEventBefore(const TraceEvent& a, const TraceEvent& b);

// Writes one trace file in the Chrome trace-event JSON object form: complete events ("X") and thread-name
// events ("M"), each appended at once, plus a buffer of events written in time order at close. Any thread
// may write; one mutex keeps every event text whole. A path that cannot be opened fills `error` and the
// serializer then writes nothing.
class Serializer {
 public:
  Serializer(const std::string& path, bool flushEachWrite, std::string& error);
  ~Serializer();

  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  // `callerHoldsLock` only from close, which holds the mutex already.
  void writeCompleteEvent(const TraceEvent& event, bool callerHoldsLock);
  void writeThreadName(std::uint32_t tid, const std::string& name);
  // Buffers an event for close.
  void addEvent(TraceEvent event);
  // Writes the buffered events in order, then the footer, and closes the file; later calls do nothing.
  void close();

  // Building blocks for callers that write their own texts; each takes the mutex.
  void write(const std::string& text, bool flush);
  void writeHeader();
  void writeFooter();

  const std::string& path() const { return path_; }
  bool isOpen();

  static std::string completeEventText(const TraceEvent& event);
  static std::string threadNameText(std::uint32_t tid, const std::string& name);

 private:
  void writeLocked(const std::string& text, bool flush);

  std::mutex mutex_;
  std::ofstream file_;
  bool flushEachWrite_;
  std::vector<TraceEvent> events_;
  std::string path_;
};

}  // namespace Tracing
}  // namespace ZBenchmark
