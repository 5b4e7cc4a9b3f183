#include "logger_object.h"

#include <sstream>

namespace LprZorvan {

void LoggerObject::log(std::int32_t level, const std::string& message) {
  if (logger_ == nullptr) return;
  const std::uint32_t hostLevel = level == 0 ? 3u : 0u;
  if (logger_->GetLogLevel() > hostLevel) return;
  std::ostringstream text;
  text << message;
  logger_->Log(hostLevel, __FILE__, __LINE__, "LprZorvan::LoggerObject::log", text.str().c_str());
}

}  // namespace LprZorvan
