#pragma once

#include <cstdint>
#include <string>

#include "zkt8/logger.h"

namespace LprZorvan {

// Host log levels the plug-in writes at.
constexpr std::uint32_t kHostInfo = 0;
constexpr std::uint32_t kHostProgress = 1;
constexpr std::uint32_t kHostWarning = 2;
constexpr std::uint32_t kHostError = 3;

// Writes one line with its source position when there is a logger and its level lets it through. A host
// logger that throws changes nothing: the line is lost, the caller goes on.
inline void HostLog(ZKT8::ILogger* logger, std::uint32_t level, const char* file, int line, const char* function,
                    const std::string& message) noexcept {
  if (logger == nullptr) return;
  try {
    if (logger->GetLogLevel() > level) return;
    logger->Log(level, file, line, function, message.c_str());
  } catch (...) {}
}

}  // namespace LprZorvan

#define LPR_HOST_LOG(logger, level, function, message) \
  ::LprZorvan::HostLog((logger), (level), __FILE__, __LINE__, (function), (message))
