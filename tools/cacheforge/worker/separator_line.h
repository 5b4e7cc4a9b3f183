#pragma once

namespace cacheforge {

// Opens each step of the console dialogue.
inline constexpr const char* SeparatorLine = "------------------------------\n";

}  // namespace cacheforge
