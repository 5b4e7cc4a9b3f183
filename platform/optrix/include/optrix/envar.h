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

  // True with the value in `value` when the named setting exists (even when empty); false, leaving
  // `value` alone, when it does not or when the name is empty.
  static bool Lookup(const std::string& name, std::string& value);
};

}  // namespace ZktOptrix
