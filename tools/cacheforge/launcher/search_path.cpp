#include "search_path.h"

#include <cstdlib>

namespace cacheforge {

void PrependToPath(const std::string& directory) {
  const char* previous = std::getenv("PATH");
  // No trailing separator: an empty PATH entry would stand for the current directory.
  const std::string value = (previous && *previous) ? directory + ":" + previous : directory;
  ::setenv("PATH", value.c_str(), 1);
}

}  // namespace cacheforge
