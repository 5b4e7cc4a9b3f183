#include "api/global_logger.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace ZorvanNumbers {

ILoggingObject::~ILoggingObject() = default;

namespace {

struct LoggerState {
  std::atomic<ILoggingObject*> logger{nullptr};
  std::mutex mutex;
};

// Constant-initialised (both members have constexpr constructors), so it is ready before any
// exported function can run, static initialisers of other units included.
LoggerState gState;

LoggerState& state() { return gState; }

}  // namespace

void GlobalLogger::setLogSink(ILoggingObject* sink) { state().logger.store(sink); }

void GlobalLogger::logMessage(std::int32_t level, const std::string& message) {
  LoggerState& s = state();
  ILoggingObject* sink = s.logger.load();
  if (sink == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  sink->log(level, message);
}

void logAndThrow(const std::string& message) {
  GlobalLogger::logMessage(LogLevel::Error, message);
  throw std::runtime_error(message);
}

}  // namespace ZorvanNumbers
