/*
 * Produces a JSON trace file by appending text pieces. The constructor opens the file and writes
 * the header, thread names and direct events follow as they come, and buffered events wait in
 * memory until close sorts them and adds the footer. All file output ends in one function that
 * expects the mutex to be held and drops text when no file is open.
 */
#include "diagnostics/trace_serializer.h"

#include <algorithm>
#include <cstdio>

namespace ZBenchmark {
namespace Tracing {

namespace {

// The array opens with an empty object so that each event text can begin with a comma, the first
// one included. Without events the file reads {"otherData": {},"traceEvents":[{}]}, which is still
// valid JSON.
const char kHeader[] = "{\"otherData\": {},\"traceEvents\":[{}";
const char kFooter[] = "]}";

// A name as a JSON string body: quotes, backslashes and control characters escaped.
std::string escaped(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // as unsigned they go through unchanged, which keeps UTF-8 names whole.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool traceEventBefore(const TraceEvent& a, const TraceEvent& b) {
  if (a.ts != b.ts) return a.ts < b.ts;
  // With equal starts the longer section goes first, so an enclosing section precedes the one
  // inside it: start 100 with duration 50 comes before start 100 with duration 20.
  if (a.dur != b.dur) return a.dur > b.dur;
  return a.tieKey < b.tieKey;
}

// `error` is written only on failure, so the caller passes an empty string and tests it
// afterwards.
Serializer::Serializer(const std::string& path, bool flushEachWrite, std::string& error)
    : flushEachWrite_(flushEachWrite), path_(path) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (file_.is_open()) {
    writeLocked(kHeader, true);
  } else {
    error = "ZBenchmark::Tracing::Serializer could not open results file:\n" + path;
  }
}

// Completes the file if nobody called close; after an earlier close it finds no open file and adds
// nothing.
Serializer::~Serializer() { close(); }

std::string Serializer::completeEventText(const TraceEvent& event) {
  return ",{\"cat\":\"function\",\"dur\":" + std::to_string(event.dur) + ",\"name\":\"" + escaped(event.name) +
         "\",\"ph\":\"X\",\"pid\":0,\"tid\":" + std::to_string(event.tid) + ",\"ts\":" + std::to_string(event.ts) + "}";
}

std::string Serializer::threadNameText(std::uint32_t tid, const std::string& name) {
  return ",{\"cat\":\"function\",\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":0,\"tid\":" + std::to_string(tid) +
         ",\"args\":{\"name\":\"" + escaped(name) + "\"}}";
}

void Serializer::writeCompleteEvent(const TraceEvent& event, bool callerHoldsLock) {
  const std::string text = completeEventText(event);
  // std::mutex is not recursive, so close, which already holds it, must not lock it again here.
  if (callerHoldsLock) {
    writeLocked(text, flushEachWrite_);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(text, flushEachWrite_);
}

void Serializer::writeThreadName(std::uint32_t tid, const std::string& name) {
  const std::string text = threadNameText(tid, name);
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(text, flushEachWrite_);
}

void Serializer::addEvent(TraceEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
}

// The footer ends the JSON, so it has to follow the last event. The open check keeps a second call
// from writing another footer.
void Serializer::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.is_open()) return;
  std::sort(events_.begin(), events_.end(), traceEventBefore);
  for (const TraceEvent& event : events_) writeCompleteEvent(event, true);
  events_.clear();
  writeLocked(kFooter, true);
  file_.close();
}

void Serializer::write(const std::string& text, bool flush) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(text, flush);
}

void Serializer::writeHeader() { write(kHeader, true); }

void Serializer::writeFooter() { write(kFooter, true); }

bool Serializer::isOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_.is_open();
}

// The caller holds mutex_. Text for a file that never opened or is already closed is silently
// dropped.
void Serializer::writeLocked(const std::string& text, bool flush) {
  if (!file_.is_open()) return;
  file_ << text;
  if (flush) file_.flush();
}

}  // namespace Tracing
}  // namespace ZBenchmark
