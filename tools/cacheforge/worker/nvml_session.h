#pragma once

#include "nvml_library.h"

namespace cacheforge {

// Keeps NVML open for the run: the constructor loads and initialises the record, Close shuts it
// down. When the run leaves early through an error, the destructor shuts NVML down instead; a
// failure there is printed and goes no further, so that it never replaces the error on its way.
class NvmlSession {
 public:
  // Throws "Unable to establish communication with GPUs." when no NVML library loads, and the
  // check's error when nvmlInit_v2 fails.
  explicit NvmlSession(NvmlLibrary& nvml);
  ~NvmlSession();

  NvmlSession(const NvmlSession&) = delete;
  NvmlSession& operator=(const NvmlSession&) = delete;

  // Shuts NVML down; its failure is thrown.
  void Close();

 private:
  NvmlLibrary& nvml_;
  bool open_ = false;
};

}  // namespace cacheforge
