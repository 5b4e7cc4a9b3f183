#pragma once
// The host's logger: writes each line whose level reaches the host's level to a stream (standard error).

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

#include "zkt8/logger.h"

namespace ZorvanHost {

class HostLogger : public ZKT8::ILogger {
 public:
  // level: 0 information, 1 progress, 2 warning, 3 error; lines below it are dropped.
  HostLogger(std::ostream& out, uint32_t level);

  // The host's own lines.
  void Info(const std::string& message) { Write(ZKT8::LogLevelInfo, message); }
  void Progress(const std::string& message) { Write(ZKT8::LogLevelProgress, message); }
  void Warning(const std::string& message) { Write(ZKT8::LogLevelWarning, message); }
  void Error(const std::string& message) { Write(ZKT8::LogLevelError, message); }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  // Progress at least, whatever the host's own level: the detector announces its engine builds at progress
  // level (see BuildWatch); lines below the host's level are still dropped here.
  uint32_t GetLogLevel() const override;
  int32_t Log(uint32_t level, const char* file, int32_t line, const char* function, const char* message) override;
  int32_t LogMessage(uint32_t level, const char* message) override;

 private:
  void Write(uint32_t level, const std::string& message);

  std::ostream& out_;
  const uint32_t level_;
  std::mutex mutex_;
};

}  // namespace ZorvanHost
