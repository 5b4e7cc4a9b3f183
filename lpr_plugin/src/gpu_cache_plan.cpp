#include "gpu_cache_plan.h"

#include <unistd.h>

#include <mutex>
#include <set>

#include <boost/filesystem.hpp>

#include "engine_cache/gpu_engine_cache.h"
#include "optrix/envar.h"

namespace fs = boost::filesystem;

namespace LprZorvan {

namespace {

// Write access as the kernel grants it: a read-only mount answers no, also for root.
bool hasWriteAccess(const fs::path& directory) {
  fs::path existing = directory;
  boost::system::error_code error;
  while (!existing.empty() && !fs::exists(existing, error)) existing = existing.parent_path();
  return !existing.empty() && ::access(existing.c_str(), W_OK) == 0;
}

// The kind directory under the cache root, not made; empty when no usable root is set.
fs::path kindDirectory(const std::string& kind) {
  const fs::path root(ZktOptrix::CEnvar::GpuCacheDir());
  boost::system::error_code error;
  if (root.empty() || !fs::is_directory(root, error)) return {};
  return root / "zorvan" / SdkVersion() / kind;
}

// True the first time a kind asks: its warning is said once per process.
bool firstWarning(const std::string& kind) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  return warned.insert(kind).second;
}

CachePlan inMemory(const std::string& kind, const std::string& why) {
  CachePlan plan;
  if (firstWarning(kind)) plan.warning = why + "; the " + kind + " engines are built in memory and not kept";
  return plan;
}

// A cache on read-only storage that holds engines and agrees with its verification file.
bool usableAsItStands(const fs::path& directory) {
  boost::system::error_code error;
  if (!fs::is_directory(directory, error) || !fs::exists(directory / kVerificationFileName, error)) return false;
  bool holdsEngines = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    if (entry.path().filename() != kVerificationFileName) holdsEngines = true;
  return holdsEngines && CacheDirectoryMatches(directory);
}

// A root that is set but names no directory (a misspelt GPU_CACHE_DIR): said once for both kinds.
CachePlan unusableRoot(const std::string& root) {
  CachePlan plan;
  if (root.empty() || !firstWarning("")) return plan;
  boost::system::error_code error;
  plan.warning = "GPU_CACHE_DIR is set to \"" + root + "\", which " +
                 (fs::exists(root, error) ? "is not a directory" : "does not exist") +
                 "; the GPU engines are built in memory and not kept";
  return plan;
}

}  // namespace

WritableCheck& CacheWritableCheck() {
  static WritableCheck check = hasWriteAccess;
  return check;
}

CachePlan PlanGpuCache(const std::string& kind) {
  const fs::path directory = kindDirectory(kind);
  if (directory.empty()) return unusableRoot(ZktOptrix::CEnvar::GpuCacheDir());
  try {
    if (!CacheWritableCheck()(directory)) {
      if (usableAsItStands(directory)) return CachePlan{directory.string(), false, {}};
      return inMemory(kind, "GPU engine cache " + directory.string() + " is read-only and holds no valid cache");
    }
    VerifyGpuCache(kind);
    CachePlan plan;
    plan.directory = GpuCacheDirectory(kind);
    plan.stamp = !plan.directory.empty();
    return plan;
  } catch (const std::exception& error) {
    return inMemory(kind, "GPU engine cache " + directory.string() + " cannot be used (" + error.what() + ")");
  }
}

CachePlan PlanCpuCache(const std::string& kind) {
  const fs::path directory = kindDirectory(kind);
  boost::system::error_code error;
  if (directory.empty()) return {};
  try {
    if (!CacheWritableCheck()(directory))
      return CachePlan{fs::is_directory(directory, error) ? directory.string() : std::string(), false, {}};
    return CachePlan{GpuCacheDirectory(kind), false, {}};
  } catch (const std::exception&) {
    return {};  // the CPU back ends keep no engine files
  }
}

std::string StampGpuCache(const CachePlan& plan) {
  if (!plan.stamp) return {};
  try {
    WriteVerificationFile(fs::path(plan.directory));
  } catch (const std::exception& error) {
    return "GPU engine cache " + plan.directory + " was not stamped (" + error.what() +
           "); it is checked again at the next start";
  }
  return {};
}

}  // namespace LprZorvan
