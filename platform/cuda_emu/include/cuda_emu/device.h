// Control of the emulated CUDA devices that test executables link in place of the CUDA run time.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
// Number of emulated devices: 2 (the default), 1, or 0 (a machine without a GPU); other counts are clamped.
void cudaEmuSetDeviceCount(int count);
int cudaEmuDeviceCount();
// The name every device reports through cudaGetDeviceProperties and cuDeviceGetName.
void cudaEmuSetDeviceName(const char* name);
const char* cudaEmuDeviceName();
// The primary context of device 0, and of any device (null outside 0 and 1). The run time makes the
// primary context of the thread's current device current on each thread that uses a device.
void* cudaEmuPrimaryContext();
void* cudaEmuDevicePrimaryContext(int device);
void cudaEmuMakePrimaryContextCurrent();
// The calling thread's current device: the device whose primary context is current, otherwise the one of
// its last cudaSetDevice (0 on a new thread), as in CUDA. cudaEmuSelectDevice is cudaSetDevice's effect.
int cudaEmuCurrentDevice();
void cudaEmuSelectDevice(int device);
}

namespace cuda_emu {

// Device and pinned blocks currently allocated (leak checks in tests).
std::size_t liveDeviceBlocks();
std::size_t liveHostBlocks();

// Sets the device count (and a name) for the lifetime of the object; the previous ones come back after.
class ScopedDevice {
 public:
  explicit ScopedDevice(int count = 2, const std::string& name = "");
  ~ScopedDevice();
  ScopedDevice(const ScopedDevice&) = delete;
  ScopedDevice& operator=(const ScopedDevice&) = delete;

 private:
  int previousCount_;
  std::string previousName_;
};

}  // namespace cuda_emu
