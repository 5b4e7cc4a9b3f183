#include "optrix/envar.h"

#include <cstdlib>

namespace ZktOptrix {

std::string CEnvar::GpuCacheDir() { return Lookup("GPU_CACHE_DIR"); }

std::string CEnvar::Lookup(const std::string& name) {
  if (name.empty()) return {};
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace ZktOptrix
