#pragma once

#include <cstdint>
#include <string>

#include "api/logging_object.h"
#include "zkt8/logger.h"

namespace LprZorvan {

// Forwards the library's log lines to the host logger: library errors as host errors (3),
// everything else as host information (0).
class LoggerObject : public ZorvanNumbers::ILoggingObject {
 public:
  explicit LoggerObject(ZKT8::ILogger* logger) : logger_(logger) {}
  void log(std::int32_t level, const std::string& message) override;

 private:
  ZKT8::ILogger* logger_;  // borrowed
};

}  // namespace LprZorvan
