#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/global_logger.h"
#include "api/logging_object.h"

namespace support {

// Records every line the library logs, from any thread.
class RecordingSink : public ZorvanNumbers::ILoggingObject {
 public:
  using Line = std::pair<std::int32_t, std::string>;

  void log(std::int32_t level, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.emplace_back(level, message);
  }

  // A copy of the lines, safe while other threads still log.
  std::vector<Line> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines;
  }

  // Read directly only once no thread logs any more.
  std::vector<Line> lines;

 private:
  mutable std::mutex mutex_;
};

// A recorder installed as the library's log sink for its lifetime.
class LogRecorder : public RecordingSink {
 public:
  LogRecorder() { ZorvanNumbers::GlobalLogger::setLogSink(this); }
  ~LogRecorder() override { ZorvanNumbers::GlobalLogger::setLogSink(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
};

}  // namespace support
