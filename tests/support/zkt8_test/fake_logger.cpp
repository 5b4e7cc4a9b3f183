/*
 * Log and LogMessage turn their arguments into LogEntry records that own their text and hand them
 * to Record, which appends them under the mutex. Entries copies the list under the same mutex, and
 * Messages and HasMessage work on such a copy, so they hold no lock while they search.
 */
#include "zkt8_test/fake_logger.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <stdexcept>

#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

namespace {
// Building a std::string from a null pointer is undefined behaviour, so null becomes empty text.
std::string Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

std::vector<LogEntry> FakeLogger::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<std::string> FakeLogger::Messages() const {
  std::vector<std::string> messages;
  for (const LogEntry& entry : Entries()) {
    messages.push_back(entry.message);
  }
  return messages;
}

bool FakeLogger::HasMessage(const std::string& message) const {
  // Kept in a local because begin and end must come from one vector, and each Messages call builds
  // a new one.
  const std::vector<std::string> messages = Messages();
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

void FakeLogger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

const void* FakeLogger::QueryContract(const char* contractName) const {
  return const_cast<FakeLogger*>(this)->QueryContract(contractName);
}

void* FakeLogger::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::ILogger>(this, contractName);
}

int32_t FakeLogger::Log(uint32_t level, const char* file, int32_t line, const char* function, const char* message) {
  // Thrown ahead of Record, so a failed write leaves neither an entry nor an echo.
  if (throwOnWrite_) {
    throw std::runtime_error("logger failure");
  }
  Record(LogEntry{level, true, Text(file), line, Text(function), Text(message)});
  return ZKT8::Ok;
}

int32_t FakeLogger::LogMessage(uint32_t level, const char* message) {
  if (throwOnWrite_) {
    throw std::runtime_error("logger failure");
  }
  Record(LogEntry{level, false, "", 0, "", Text(message)});
  return ZKT8::Ok;
}

void FakeLogger::Record(LogEntry entry) {
  if (echo_) {
    std::fprintf(stderr, "[%u] %s\n", entry.level, entry.message.c_str());
  }
  // Taken after the echo, so with several threads the order on stderr can differ from the order of
  // the entries.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}

}  // namespace Zkt8Test
