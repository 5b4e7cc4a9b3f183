/*
 * Passes speed warnings to the global logger at warning level.
 */
#include "speed/speed_log.h"

#include "api/global_logger.h"

namespace ZorvanNumbers {

void logSpeedWarning(const std::string& message) { GlobalLogger::logMessage(LogLevel::Warning, message); }

}  // namespace ZorvanNumbers
