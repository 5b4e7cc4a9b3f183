#pragma once

#include <cstdint>
#include <string>

#include "api/export.h"

namespace ZorvanNumbers {

// The client's log sink. Levels: 0 error, 1 warning, 2 information.
class PLATECORE_API ILoggingObject {
 public:
  virtual void log(std::int32_t level, const std::string& message) = 0;
  virtual ~ILoggingObject();
};

}  // namespace ZorvanNumbers
