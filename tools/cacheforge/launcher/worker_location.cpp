/*
 * Finds the worker by trying fixed directories in order, and finds the launcher's own directory
 * through /proc.
 */
#include "worker_location.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace cacheforge {

fs::path FindWorker(const fs::path& launcherDirectory, const fs::path& sdkDirectory, const fs::path& currentDirectory) {
  for (const fs::path& directory : {launcherDirectory, sdkDirectory, currentDirectory}) {
    // OwnDirectory gives an empty path on failure; joined with the name it would be looked up in
    // the current directory, ahead of the SDK.
    if (directory.empty()) continue;
    fs::path candidate = directory / "cacheforge_worker";
    boost::system::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

fs::path OwnDirectory() {
  boost::system::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

}  // namespace cacheforge
