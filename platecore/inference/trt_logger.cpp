#include "inference/trt_logger.h"

#include "api/global_logger.h"

namespace ZorvanNumbers {

void Logger::log(Severity severity, const char* msg) {
  if (severity > Severity::kWARNING) return;
  try {
    GlobalLogger::logMessage(severity == Severity::kWARNING ? LogLevel::Warning : LogLevel::Error,
                             msg != nullptr ? msg : "");
  } catch (...) {
    // TensorRT calls in from its own code: a throwing sink must not unwind through it.
  }
}

Logger& trtLogger() {
  static Logger logger;
  return logger;
}

}  // namespace ZorvanNumbers
