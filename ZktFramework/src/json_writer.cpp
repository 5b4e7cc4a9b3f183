#include "ZktFramework/json_writer.h"

#include <sstream>

namespace ZKT8 {
namespace Framework {

std::unique_ptr<Json::StreamWriter> CreateJsonWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the interface takes Json::Value by value
std::string WriteJson(std::unique_ptr<Json::StreamWriter>& writer, Json::Value value) {
  std::ostringstream text;
  writer->write(value, &text);
  return text.str();
}

}  // namespace Framework
}  // namespace ZKT8
