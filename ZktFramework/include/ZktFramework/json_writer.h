#pragma once
// Event payloads as compact JSON: one line, members in ascending byte order of their names, numbers with up to
// 17 significant digits (a whole double keeps ".0"), text outside ASCII as \u escapes.

#include <memory>
#include <string>

#include <json/json.h>

namespace ZKT8 {
namespace Framework {

// jsoncpp's default writer settings with an empty indentation.
std::unique_ptr<Json::StreamWriter> CreateJsonWriter();

std::string WriteJson(std::unique_ptr<Json::StreamWriter>& writer, Json::Value value);

}  // namespace Framework
}  // namespace ZKT8
