#pragma once

#include <string>

namespace cacheforge {

// What the operator is told when GPU_CACHE_DIR gives no usable cache root: that it is not set (or
// empty), or that the path it names is missing or is not a directory.
std::string UnusableCacheRootMessage();

}  // namespace cacheforge
