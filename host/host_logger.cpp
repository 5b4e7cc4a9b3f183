/*
 * Filters log lines by level and writes them one at a time to the stream. The plug-in comes in
 * through Log and LogMessage, the host through the level-named helpers; all end in Write, whose
 * mutex keeps lines from different threads apart.
 */
#include "host_logger.h"

#include <algorithm>
#include <ostream>

#include "build_watch.h"
#include "contract_views.h"

namespace ZorvanHost {

namespace {

const char* LevelName(uint32_t level) {
  switch (level) {
    case ZKT8::LogLevelInfo:
      return "info";
    case ZKT8::LogLevelProgress:
      return "progress";
    case ZKT8::LogLevelWarning:
      return "warning";
    case ZKT8::LogLevelError:
      return "error";
    default:
      return "level?";
  }
}

// The file name without its folders.
const char* BaseName(const char* path) {
  // Both kinds of slash count; a path that ends in one gives an empty name.
  const char* base = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') {
      base = c + 1;
    }
  }
  return base;
}

}  // namespace

HostLogger::HostLogger(std::ostream& out, uint32_t level) : out_(out), level_(level) {}

const void* HostLogger::QueryContract(const char* contractName) const {
  return const_cast<HostLogger*>(this)->QueryContract(contractName);
}

void* HostLogger::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::ILogger>(this, contractName);
}

// A host level of 3 is reported as 1, while 0 stays 0.
uint32_t HostLogger::GetLogLevel() const { return std::min<uint32_t>(level_, ZKT8::LogLevelProgress); }

int32_t HostLogger::Log(uint32_t level, const char* file, int32_t line, const char* function, const char* message) {
  // This comes before the level test, so BuildWatch also sees messages that are then dropped.
  BuildWatch::Notice(message);
  if (level < level_) {
    return ZKT8::Ok;
  }
  std::string text;
  if (function != nullptr && *function != '\0') {
    text += function;
    text += ' ';
  }
  if (file != nullptr && *file != '\0') {
    text += '(';
    text += BaseName(file);
    text += ':';
    text += std::to_string(line);
    text += ") ";
  }
  text += message != nullptr ? message : "";
  Write(level, text);
  return ZKT8::Ok;
}

int32_t HostLogger::LogMessage(uint32_t level, const char* message) {
  BuildWatch::Notice(message);
  if (level >= level_) {
    Write(level, message != nullptr ? message : "");
  }
  return ZKT8::Ok;
}

void HostLogger::Write(uint32_t level, const std::string& message) {
  // The host's own helpers call Write directly, so the level must be tested here too.
  if (level < level_) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "[" << LevelName(level) << "] " << message << '\n';
  out_.flush();
}

}  // namespace ZorvanHost
