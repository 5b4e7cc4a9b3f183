#pragma once

#include <string>

namespace ZorvanNumbers {

// Warning (level 1) to the library's log sink; the speed classes never throw their refusals.
void logSpeedWarning(const std::string& message);

}  // namespace ZorvanNumbers
