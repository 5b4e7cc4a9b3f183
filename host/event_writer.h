#pragma once
// Writes each committed event as one line of compact JSON to a stream (standard output). Thread-safe.

#include <json/writer.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>

namespace ZorvanHost {

class EventWriter {
 public:
  explicit EventWriter(std::ostream& out);

  // The index of the frame being delivered (-1 between frames); written with each event as "frame".
  void SetCurrentFrame(int64_t frameIndex) { currentFrame_ = frameIndex; }
  // Adds "frame" to the event and writes it as one line.
  void Write(Json::Value event);
  uint64_t LinesWritten() const { return lines_; }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::unique_ptr<Json::StreamWriter> writer_;
  std::atomic<int64_t> currentFrame_{-1};
  std::atomic<uint64_t> lines_{0};
};

}  // namespace ZorvanHost
