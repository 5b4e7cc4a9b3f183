#pragma once
// How the framework writes its own log lines: Boost.Format texts, gated by the host logger's level.
// A standard exception while a line is built or written ends the process.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <boost/format.hpp>

#include "zkt8/logger.h"

namespace ZKT8 {
namespace Framework {
namespace detail {

// True when a logger is present and wants lines of the level.
inline bool LoggerWants(ILogger* logger, uint32_t level) { return logger != nullptr && logger->GetLogLevel() <= level; }

// A null C string is written as an empty text.
template <class Value>
const Value& Printable(const Value& value) {
  return value;
}
inline const char* Printable(const char* text) { return text != nullptr ? text : ""; }

template <class... Args>
std::string FormatText(const char* format, const Args&... args) {
  boost::format text(format);
  (void)(text % ... % Printable(args));
  return text.str();
}

// A message without a source position, at level 2 (LogMessage).
template <class... Args>
void LogEventMessage(ILogger* logger, const char* format, const Args&... args) {
  if (!LoggerWants(logger, LogLevelWarning)) {
    return;
  }
  try {
    logger->LogMessage(LogLevelWarning, FormatText(format, args...).c_str());
  } catch (const std::exception&) {
    std::abort();
  }
}

// A message with its source position (Log).
inline void LogAt(ILogger* logger, uint32_t level, const char* file, int line, const char* function,
                  const std::string& message) {
  if (!LoggerWants(logger, level)) {
    return;
  }
  try {
    logger->Log(level, file, line, function, message.c_str());
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace detail
}  // namespace Framework
}  // namespace ZKT8
