/*
 * Translates library log levels into host levels and passes a line on only when the host's
 * threshold admits it.
 */
#include "logger_object.h"

#include <sstream>

#include "host_log.h"

namespace LprZorvan {

namespace {

// The host level of a library level.
std::uint32_t hostLevelOf(std::int32_t level) {
  if (level == 0) return kHostError;
  if (level == 2) return kHostInfo;
  return kHostWarning;
}

}  // namespace

void LoggerObject::log(std::int32_t level, const std::string& message) {
  if (logger_ == nullptr) return;
  const std::uint32_t hostLevel = hostLevelOf(level);
  // With the host at 2, progress mapped to 0 stops here, while warnings and errors pass.
  if (logger_->GetLogLevel() > hostLevel) return;
  std::ostringstream text;
  text << message;
  logger_->Log(hostLevel, __FILE__, __LINE__, "LprZorvan::LoggerObject::log", text.str().c_str());
}

}  // namespace LprZorvan
