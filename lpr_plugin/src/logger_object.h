#pragma once

#include <cstdint>
#include <string>

#include "api/logging_object.h"
#include "zkt8/logger.h"

namespace LprZorvan {

// Forwards the library's log lines to the host logger: library errors as host errors (3), library
// progress (2) as host information (0), and warnings (1), as any other level, as host warnings (2), so
// that a fallback or a damaged network shows at the host's usual level.
class LoggerObject : public ZorvanNumbers::ILoggingObject {
 public:
  explicit LoggerObject(ZKT8::ILogger* logger) : logger_(logger) {}
  void log(std::int32_t level, const std::string& message) override;

 private:
  ZKT8::ILogger* logger_;  // borrowed
};

}  // namespace LprZorvan
