#pragma once
// A host logger that keeps every line it is given. Thread-safe.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zkt8/logger.h"

namespace Zkt8Test {

struct LogEntry {
  uint32_t level = 0;
  bool withPosition = false;  // Log (with file, line and function) rather than LogMessage
  std::string file;
  int32_t line = 0;
  std::string function;
  std::string message;
};

class FakeLogger : public ZKT8::ILogger {
 public:
  explicit FakeLogger(uint32_t level = 0) : level_(level) {}

  void SetLogLevel(uint32_t level) { level_ = level; }
  // LogMessage and Log throw std::runtime_error from now on.
  void SetThrowOnWrite(bool throwOnWrite) { throwOnWrite_ = throwOnWrite; }
  // Every line is also written to stderr (for death tests, whose child's records are lost).
  void SetEchoToStderr(bool echo) { echo_ = echo; }

  std::vector<LogEntry> Entries() const;
  std::vector<std::string> Messages() const;
  // Whether some line's message equals the text.
  bool HasMessage(const std::string& message) const;
  void Clear();

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint32_t GetLogLevel() const override { return level_; }
  int32_t Log(uint32_t level, const char* file, int32_t line, const char* function, const char* message) override;
  int32_t LogMessage(uint32_t level, const char* message) override;

 private:
  void Record(LogEntry entry);

  std::atomic<uint32_t> level_;
  std::atomic<bool> throwOnWrite_{false};
  std::atomic<bool> echo_{false};
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace Zkt8Test
