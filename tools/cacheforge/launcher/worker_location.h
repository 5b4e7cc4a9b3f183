#pragma once

#include <boost/filesystem/path.hpp>

namespace cacheforge {

// The worker program: "cacheforge_worker" beside the launcher itself, else in `sdkDirectory`, else in
// `currentDirectory`; the first executable file found. Empty when there is none.
boost::filesystem::path FindWorker(const boost::filesystem::path& launcherDirectory,
                                   const boost::filesystem::path& sdkDirectory,
                                   const boost::filesystem::path& currentDirectory);

// The directory that holds the running program.
boost::filesystem::path OwnDirectory();

}  // namespace cacheforge
