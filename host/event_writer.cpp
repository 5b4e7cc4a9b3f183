#include "event_writer.h"

#include <ostream>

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

EventWriter::EventWriter(std::ostream& out) : out_(out), writer_(CompactWriter()) {}

void EventWriter::Write(Json::Value event) {
  event["frame"] = Json::Int64(currentFrame_.load());
  std::lock_guard<std::mutex> lock(mutex_);
  writer_->write(event, &out_);
  out_ << '\n';
  out_.flush();
  ++lines_;
}

}  // namespace ZorvanHost
