#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/logging_object.h"

// A log sink that keeps every line it is given.
class RecordingSink : public ZorvanNumbers::ILoggingObject {
 public:
  void log(std::int32_t level, const std::string& message) override { lines.emplace_back(level, message); }
  std::vector<std::pair<std::int32_t, std::string>> lines;
};
