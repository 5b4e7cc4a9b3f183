/*
 * Explains an unusable cache root by looking at GPU_CACHE_DIR again. It does not check that the
 * root is unusable, so it is meant to be called only after a lookup has found none.
 */
#include "cache_root.h"

#include <boost/filesystem.hpp>
#include <fmt/format.h>

#include "optrix/envar.h"

namespace fs = boost::filesystem;

namespace cacheforge {

std::string UnusableCacheRootMessage() {
  const std::string root = ZktOptrix::CEnvar::GpuCacheDir();
  if (root.empty())
    return "No GPU_CACHE_DIR environmental variable has been detectd...\n"
           "   Please add GPU_CACHE_DIR to environmental variable so it points to an existing directory.\n";
  // A root that cannot be queried has already failed the run in the lookup.
  boost::system::error_code error;
  // Any other type, such as a regular file, is reported as not being a directory.
  const bool missing = fs::status(root, error).type() == fs::file_not_found;
  const std::string problem = missing ? "does not exist" : "is not a directory";
  return fmt::format(
      "GPU_CACHE_DIR is set to \"{}\", which {}.\n   Please set GPU_CACHE_DIR to an existing directory.\n", root,
      problem);
}

}  // namespace cacheforge
