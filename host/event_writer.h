#pragma once
// Writes each committed event as one line of compact JSON to the event output (standard output). Thread-safe.
// Once a line could not be written no later one is: the output keeps the events up to the first failure, in
// order, each whole.

#include <json/writer.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

namespace ZorvanHost {

class LineOutput;

class EventWriter {
 public:
  // Borrows out, which outlives the writer.
  explicit EventWriter(LineOutput& out);
  // Writes to a stream (tests, benchmarks).
  explicit EventWriter(std::ostream& out);
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // The index of the frame being delivered (-1 between frames); written with each event as "frame".
  void SetCurrentFrame(int64_t frameIndex) { currentFrame_ = frameIndex; }
  // Adds "frame" to the event and writes it as one line.
  void Write(Json::Value event);
  uint64_t LinesWritten() const { return lines_; }
  // Events that were not written: the one whose write failed and every one after it.
  uint64_t LinesLost() const { return lost_; }
  bool Failed() const { return lost_ > 0; }
  // Why the first failed line could not be written.
  std::string Error() const;

 private:
  std::unique_ptr<LineOutput> ownOutput_;
  LineOutput& out_;
  mutable std::mutex mutex_;
  std::unique_ptr<Json::StreamWriter> writer_;
  std::atomic<int64_t> currentFrame_{-1};
  std::atomic<uint64_t> lines_{0};
  std::atomic<uint64_t> lost_{0};
  std::string error_;
};

}  // namespace ZorvanHost
