#pragma once

#include <string>

namespace ZktOptrix {

// Settings of the host installation, read from the process environment.
class CEnvar {
 public:
  // Root directory for cached GPU engines (the GPU_CACHE_DIR setting); empty when not set.
  static std::string GpuCacheDir();

  // Value of the named setting; empty when not set or when the name is empty.
  static std::string Lookup(const std::string& name);
};

}  // namespace ZktOptrix
