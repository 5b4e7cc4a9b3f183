// Control of the emulated CUDA device that test executables link in place of the CUDA run time.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
// Number of emulated devices: 1 (the default) or 0 (a machine without a GPU).
void cudaEmuSetDeviceCount(int count);
int cudaEmuDeviceCount();
// The name reported by cudaGetDeviceProperties and cuDeviceGetName.
void cudaEmuSetDeviceName(const char* name);
const char* cudaEmuDeviceName();
// The primary context of the emulated device, made current by the run time on each thread that uses it.
void* cudaEmuPrimaryContext();
void cudaEmuMakePrimaryContextCurrent();
}

namespace cuda_emu {

// Device and pinned blocks currently allocated (leak checks in tests).
std::size_t liveDeviceBlocks();
std::size_t liveHostBlocks();

// Restores one device with the default name for the lifetime of the object after a test changes them.
class ScopedDevice {
 public:
  explicit ScopedDevice(int count = 1, const std::string& name = "");
  ~ScopedDevice();
  ScopedDevice(const ScopedDevice&) = delete;
  ScopedDevice& operator=(const ScopedDevice&) = delete;

 private:
  int previousCount_;
  std::string previousName_;
};

}  // namespace cuda_emu
