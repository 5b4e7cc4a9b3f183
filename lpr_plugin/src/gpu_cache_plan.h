#pragma once

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>

namespace LprZorvan {

// How one engine build uses the engine cache of its kind ("lpr", "vehicle").
struct CachePlan {
  // The cache directory handed to the library; empty: no cache, engines are kept in memory.
  std::string directory;
  // Write the verification file after the build.
  bool stamp = false;
  // Said once per kind and process when the cache cannot be used as usual; empty otherwise.
  std::string warning;
};

// Whether files can be made and removed in a directory (or, while it is missing, in its nearest existing
// parent). Replaceable: tests run as root, whom no permission bit stops.
using WritableCheck = std::function<bool(const boost::filesystem::path&)>;
WritableCheck& CacheWritableCheck();

// The GPU cache of a kind. On writable storage the cache is checked (and removed when it disagrees with its
// verification file) and stamped after the build. On read-only storage a cache that agrees with its
// verification file is used as it stands, never stamped; a stale, empty or missing one is left alone and the
// engines are built in memory. A cache that cannot be checked or made is not used either. A cache root
// that is set but names no directory (a misspelt GPU_CACHE_DIR) is said once per process.
CachePlan PlanGpuCache(const std::string& kind);

// The CPU build names the kind directory too (the library ignores it there); made only on writable storage.
CachePlan PlanCpuCache(const std::string& kind);

// Stamps the cache after a build; a failure leaves the engines built and is returned as a warning (the next
// start checks the cache again), empty when it went well.
std::string StampGpuCache(const CachePlan& plan);

}  // namespace LprZorvan
