#pragma once

#include <boost/filesystem/path.hpp>

namespace cacheforge {

// Runs `program` without arguments in this process's console, environment and current directory,
// waits for it and returns its exit code (128 + the signal number when a signal ended it). Throws
// std::system_error when it cannot be started or waited for.
int RunAndWait(const boost::filesystem::path& program);

}  // namespace cacheforge
