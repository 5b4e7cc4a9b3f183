#pragma once

#include <string>

namespace cacheforge {

// Puts `directory` in front of this process's PATH, unchanged; an absent or empty PATH becomes the
// directory alone.
void PrependToPath(const std::string& directory);

}  // namespace cacheforge
