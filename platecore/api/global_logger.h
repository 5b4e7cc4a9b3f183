#pragma once

#include <cstdint>
#include <string>

#include "api/export.h"
#include "api/logging_object.h"

namespace ZorvanNumbers {

// Log levels understood by ILoggingObject.
namespace LogLevel {
constexpr std::int32_t Error = 0;
constexpr std::int32_t Warning = 1;
constexpr std::int32_t Info = 2;
}  // namespace LogLevel

// The process-wide holder of the client's log sink. Every message of the library goes through here;
// without a sink messages are dropped. The library never owns or deletes the sink.
class PLATECORE_API GlobalLogger {
 public:
  // Installs `sink` (null switches logging off), replacing any earlier one without touching it.
  // Meant to be called before the library is used from several threads.
  static void setLogSink(ILoggingObject* sink);

  // Passes level and text unchanged to the sink, one call at a time; does nothing without a sink.
  // An exception thrown by the sink leaves this call with the lock released.
  static void logMessage(std::int32_t level, const std::string& message);
};

// The library's error convention: logs `message` at level 0, then throws std::runtime_error with the
// same text. Should the sink throw, its exception propagates instead.
[[noreturn]] PLATECORE_API void logAndThrow(const std::string& message);

}  // namespace ZorvanNumbers
