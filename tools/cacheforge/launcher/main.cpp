// cacheforge: starts cacheforge_worker with ./ZorvanSdk and the current directory in front of PATH,
// in the same console, and ends with the worker's exit code.

#include <exception>

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include "child_process.h"
#include "search_path.h"
#include "worker_location.h"

namespace fs = boost::filesystem;

int main() {
  try {
    const fs::path current = fs::current_path();
    const fs::path sdk = current / "ZorvanSdk";
    cacheforge::PrependToPath(current.string());
    cacheforge::PrependToPath(sdk.string());
    const fs::path worker = cacheforge::FindWorker(cacheforge::OwnDirectory(), sdk, current);
    if (worker.empty()) {
      fmt::print(stderr, "cacheforge: cacheforge_worker was found neither beside this program nor in {}\n",
                 sdk.string());
      return 127;
    }
    return cacheforge::RunAndWait(worker);
  } catch (const std::exception& error) {
    fmt::print(stderr, "cacheforge: {}\n", error.what());
    return 1;
  }
}
