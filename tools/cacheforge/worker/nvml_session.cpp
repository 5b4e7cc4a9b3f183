/*
 * Ties NVML's shutdown to a scope, with open_ recording whether a shutdown is still owed.
 */
#include "nvml_session.h"

#include <stdexcept>

#include <fmt/format.h>

namespace cacheforge {

NvmlSession::NvmlSession(NvmlLibrary& nvml) : nvml_(nvml) {
  if (!nvml_.Load()) throw std::runtime_error("Unable to establish communication with GPUs.");
  nvml_.Check(nvml_.nvmlInit_v2(), "Unable to initialize NVML.");
  open_ = true;
}

NvmlSession::~NvmlSession() {
  if (!open_) return;
  try {
    nvml_.Unload();
  } catch (const std::exception& error) {
    fmt::print(stdout, "runtime_error: {}\n", error.what());
  }
}

void NvmlSession::Close() {
  // Cleared first: if Unload throws, the destructor must not shut NVML down again.
  open_ = false;
  nvml_.Unload();
}

}  // namespace cacheforge
