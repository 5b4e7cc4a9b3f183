/*
 * Stamps each event with the current frame index, serialises it and hands it to the line output,
 * stopping for good at the first failure.
 */
#include "event_writer.h"

#include <sstream>

#include "line_output.h"

namespace ZorvanHost {

namespace {

std::unique_ptr<Json::StreamWriter> CompactWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["precision"] = 15;
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

}  // namespace

EventWriter::EventWriter(LineOutput& out) : out_(out), writer_(CompactWriter()) {}

// ownOutput_ is declared before out_, so the stream wrapper exists when the reference is bound to
// it.
EventWriter::EventWriter(std::ostream& out)
    : ownOutput_(std::make_unique<StreamLineOutput>(out)), out_(*ownOutput_), writer_(CompactWriter()) {}

EventWriter::~EventWriter() = default;

void EventWriter::Write(Json::Value event) {
  event["frame"] = Json::Int64(currentFrame_.load());
  std::lock_guard<std::mutex> lock(mutex_);
  // A non-zero lost_ is the stop mark: if the fifth of eight events fails, lost_ ends at 4 and
  // error_ keeps the fifth's reason.
  if (lost_ > 0) {
    ++lost_;
    return;
  }
  std::ostringstream line;
  writer_->write(event, &line);
  line << '\n';
  if (out_.Write(line.str())) {
    ++lines_;
  } else {
    error_ = out_.Error();
    ++lost_;
  }
}

std::string EventWriter::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace ZorvanHost
