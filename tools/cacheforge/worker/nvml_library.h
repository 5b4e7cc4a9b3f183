#pragma once

#include <nvml.h>

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem/path.hpp>

#include "gpu_device_info.h"

namespace cacheforge {

// NVML loaded at run time: the module, the eleven entry points the worker calls and the handles of
// the listed devices, in device-list order. Created empty; Load fills it, nvmlInit_v2 opens it and
// Unload shuts it down. Every entry point is used only between a successful nvmlInit_v2 and Unload.
struct NvmlLibrary {
  boost::dll::shared_library library;
  decltype(&::nvmlInit_v2) nvmlInit_v2 = nullptr;
  decltype(&::nvmlShutdown) nvmlShutdown = nullptr;
  decltype(&::nvmlErrorString) nvmlErrorString = nullptr;
  decltype(&::nvmlSystemGetDriverVersion) nvmlSystemGetDriverVersion = nullptr;
  decltype(&::nvmlSystemGetCudaDriverVersion) nvmlSystemGetCudaDriverVersion = nullptr;
  decltype(&::nvmlDeviceGetCudaComputeCapability) nvmlDeviceGetCudaComputeCapability = nullptr;
  decltype(&::nvmlDeviceGetCount_v2) nvmlDeviceGetCount_v2 = nullptr;
  decltype(&::nvmlDeviceGetHandleByIndex_v2) nvmlDeviceGetHandleByIndex_v2 = nullptr;
  decltype(&::nvmlDeviceGetName) nvmlDeviceGetName = nullptr;
  decltype(&::nvmlDeviceGetUUID) nvmlDeviceGetUUID = nullptr;
  decltype(&::nvmlDeviceGetMemoryInfo) nvmlDeviceGetMemoryInfo = nullptr;
  std::vector<nvmlDevice_t> deviceHandles;

  // Loads "libnvidia-ml.so.1" through the system's library search, else from
  // $PROGRAMFILES/NVIDIA Corporation/NVSMI, and resolves the entry points. False when no library was
  // found (printing "Unable to find nvml library.\n" when the second place was tried too); a missing
  // entry point throws the symbol lookup's error.
  bool Load();

  // One attempt to load the library from `path`; never throws.
  bool TryLoad(const boost::filesystem::path& path);

  // Throws std::runtime_error "<message>; code: <status>; MSG: <NVML's text>\n" for a non-zero status.
  void Check(nvmlReturn_t status, const char* message) const;

  // Shuts NVML down (a failure throws at once), then drops the handles and frees the library.
  void Unload();

  // ---- Inventory (NVML open) ----

  // Devices from the highest NVML index down to 0; appends each device's handle to deviceHandles.
  std::vector<GpuDeviceInfo> EnumerateDevices();

  // CUDA driver version as (major, minor).
  std::pair<std::int32_t, std::int32_t> CudaDriverVersion() const;

  // Prints the driver, CUDA and SDK versions.
  void PrintVersions() const;

  // Prints the device table with each device's current free memory.
  void PrintDevices(const std::vector<GpuDeviceInfo>& devices) const;

  // Asks for a list position until a valid one is entered; warns when the device is short of memory.
  std::int32_t ChooseDevice(const std::vector<GpuDeviceInfo>& devices) const;

  // Free memory of the device at a list position, in MB; throws "No such device in the system." for a
  // position without a handle.
  float FreeMemoryMb(std::uint64_t position) const;
};

}  // namespace cacheforge
