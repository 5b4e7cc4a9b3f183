/*
 * Reads settings through std::getenv; both one-result methods end in the two-argument Lookup,
 * which alone tells an unset variable from an empty one.
 */
#include "optrix/envar.h"

#include <cstdlib>

namespace ZktOptrix {

std::string CEnvar::GpuCacheDir() { return Lookup("GPU_CACHE_DIR"); }

std::string CEnvar::Lookup(const std::string& name) {
  std::string value;
  Lookup(name, value);
  return value;
}

bool CEnvar::Lookup(const std::string& name, std::string& value) {
  if (name.empty()) return false;
  const char* found = std::getenv(name.c_str());
  if (!found) return false;
  value = found;
  return true;
}

}  // namespace ZktOptrix
