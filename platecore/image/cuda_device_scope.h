#pragma once

// Selection of the CUDA device on the calling host thread, which decides where memory is allocated, what
// a copy or a kernel launch may reach and whose memory a free gives back. CudaDeviceScope makes a device
// current for its lifetime and gives the thread its previous device back afterwards, for work on a
// caller's thread; selectCudaDevice makes it current for good, for the library's own threads. Failures
// follow the library's CUDA failure convention, but for freeDeviceMemory.

namespace ZorvanNumbers {

void selectCudaDevice(int device);

class CudaDeviceScope {
 public:
  explicit CudaDeviceScope(int device);
  ~CudaDeviceScope();
  CudaDeviceScope(const CudaDeviceScope&) = delete;
  CudaDeviceScope& operator=(const CudaDeviceScope&) = delete;

 private:
  int previous_ = -1;  // the device to give back; -1 when the device was current already
};

// Frees `memory` (cudaMalloc'd on `device`; null does nothing) on its device, from any thread, and gives
// the thread its device back. Meant for destructors: a failing call is logged at level 0 and ends
// neither the process nor the caller.
void freeDeviceMemory(void* memory, int device) noexcept;

}  // namespace ZorvanNumbers
