/*
 * Switches the calling thread between CUDA devices and skips the switch when the wanted device is
 * already current. The scope and the selection end the process on a failure, whereas freeing
 * memory only logs it and gives up.
 */
#include "image/cuda_device_scope.h"

#include "api/global_logger.h"
#include "image/cuda_check.h"

#include <cuda_runtime_api.h>

#include <string>

namespace ZorvanNumbers {
namespace {

// False (logged) when the call failed.
bool succeeded(cudaError_t status, const char* call, int device) noexcept {
  if (status == cudaSuccess) return true;
  // Clears the error stored for this thread, so that a later query does not report it again.
  cudaGetLastError();
  // Building the message or logging it may throw, which would terminate the process inside a
  // noexcept function.
  try {
    GlobalLogger::logMessage(LogLevel::Error, "Cuda failure: " + std::to_string(static_cast<int>(status)) + " in " +
                                                  call + " freeing memory of device " + std::to_string(device));
  } catch (...) {}
  return false;
}

}  // namespace

void selectCudaDevice(int device) {
  int current = -1;
  cudaCheck(cudaGetDevice(&current));
  if (current != device) cudaCheck(cudaSetDevice(device));
}

CudaDeviceScope::CudaDeviceScope(int device) {
  int current = -1;
  cudaCheck(cudaGetDevice(&current));
  if (current == device) return;
  cudaCheck(cudaSetDevice(device));
  // Set only after a real switch, so otherwise the destructor does nothing.
  previous_ = current;
}

CudaDeviceScope::~CudaDeviceScope() {
  if (previous_ >= 0) cudaCheck(cudaSetDevice(previous_));
}

void freeDeviceMemory(void* memory, int device) noexcept {
  if (memory == nullptr) return;
  int current = -1;
  if (!succeeded(cudaGetDevice(&current), "cudaGetDevice", device)) return;
  if (current != device && !succeeded(cudaSetDevice(device), "cudaSetDevice", device)) return;
  succeeded(cudaFree(memory), "cudaFree", device);
  if (current != device) succeeded(cudaSetDevice(current), "cudaSetDevice", device);
}

}  // namespace ZorvanNumbers
