/*
 * Binds the NVML functions at run time and calls them through pointers held in the record. Load
 * must succeed before the rest is used, because even Check takes its error text through one of
 * these pointers. Unload goes in reverse: NVML is shut down while its code is still mapped, then
 * the handles and the library are released.
 */
#include "nvml_library.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "optrix/envar.h"

namespace fs = boost::filesystem;

namespace cacheforge {

namespace {

constexpr const char* kLibraryName = "libnvidia-ml.so.1";

// Function is deduced from the entry's own type, so the symbol gets the signature nvml.h declares;
// nothing checks that the name belongs to that entry.
template <typename Function>
void resolve(const boost::dll::shared_library& library, const char* name, Function*& entry) {
  entry = &library.get<Function>(name);
}

}  // namespace

bool NvmlLibrary::Load() {
  if (!TryLoad(fs::path(kLibraryName))) {
    std::string programFiles;
    if (!ZktOptrix::CEnvar::Lookup("PROGRAMFILES", programFiles)) return false;
    if (!TryLoad(fs::path(programFiles) / "NVIDIA Corporation" / "NVSMI" / kLibraryName)) {
      fmt::print(stdout, "Unable to find nvml library.\n");
      return false;
    }
  }
  resolve(library, "nvmlInit_v2", nvmlInit_v2);
  resolve(library, "nvmlShutdown", nvmlShutdown);
  resolve(library, "nvmlErrorString", nvmlErrorString);
  resolve(library, "nvmlSystemGetDriverVersion", nvmlSystemGetDriverVersion);
  resolve(library, "nvmlSystemGetCudaDriverVersion", nvmlSystemGetCudaDriverVersion);
  resolve(library, "nvmlDeviceGetCount_v2", nvmlDeviceGetCount_v2);
  resolve(library, "nvmlDeviceGetHandleByIndex_v2", nvmlDeviceGetHandleByIndex_v2);
  resolve(library, "nvmlDeviceGetName", nvmlDeviceGetName);
  resolve(library, "nvmlDeviceGetUUID", nvmlDeviceGetUUID);
  resolve(library, "nvmlDeviceGetCudaComputeCapability", nvmlDeviceGetCudaComputeCapability);
  resolve(library, "nvmlDeviceGetMemoryInfo", nvmlDeviceGetMemoryInfo);
  return true;
}

bool NvmlLibrary::TryLoad(const fs::path& path) {
  try {
    boost::system::error_code error;
    // A bare name goes to the system's library search, not to the current directory.
    library.load(path, error, boost::dll::load_mode::search_system_folders);
    return !error && library.is_loaded();
  } catch (...) {
    return false;
  }
}

void NvmlLibrary::Check(nvmlReturn_t status, const char* message) const {
  if (status == NVML_SUCCESS) return;
  const char* text = nvmlErrorString(status);
  throw std::runtime_error(fmt::format("{}; code: {}; MSG: {}\n", message, static_cast<int>(status), text ? text : ""));
}

void NvmlLibrary::Unload() {
  // A failure throws before the next steps, leaving the handles and the library in place.
  Check(nvmlShutdown(), "Unable to shutdown NVML.");
  // The handles mean nothing after the shutdown; swapping with an empty vector also releases their
  // storage, which clear() need not do.
  std::vector<nvmlDevice_t>().swap(deviceHandles);
  if (library.is_loaded()) library.unload();
}

}  // namespace cacheforge
