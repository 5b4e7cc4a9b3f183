/*
 * Supplies GenericBuffer with its element sizes and its two ways of getting memory from the CUDA
 * runtime. allocate reports failure as false with a null pointer, which the buffer turns into
 * std::bad_alloc; the device number it sets comes back in release.
 */
#include "inference/device_memory.h"

#include "image/cuda_device_scope.h"

#include <cuda_runtime_api.h>

#include <stdexcept>

namespace ZorvanNumbers {

std::size_t dataTypeSize(nvinfer1::DataType type) {
  switch (type) {
    case nvinfer1::DataType::kFLOAT:
    case nvinfer1::DataType::kINT32:
      return 4;
    case nvinfer1::DataType::kHALF:
      return 2;
    case nvinfer1::DataType::kINT8:
    case nvinfer1::DataType::kBOOL:
      return 1;
  }
  throw std::runtime_error("Invalid DataType.");
}

bool DeviceAllocator::allocate(void** ptr, std::size_t bytes, std::int32_t* device) {
  if (cudaGetDevice(device) == cudaSuccess && cudaMalloc(ptr, bytes) == cudaSuccess) return true;
  // Reading the error also clears it, so later CUDA error checks do not report this failed
  // allocation.
  cudaGetLastError();
  *ptr = nullptr;
  return false;
}

void DeviceAllocator::release(void* ptr, std::int32_t device) { freeDeviceMemory(ptr, device); }

bool PinnedHostAllocator::allocate(void** ptr, std::size_t bytes, std::int32_t* device) {
  *device = -1;
  if (cudaMallocHost(ptr, bytes) == cudaSuccess) return true;
  cudaGetLastError();
  *ptr = nullptr;
  return false;
}

void PinnedHostAllocator::release(void* ptr, std::int32_t /*device*/) {
  if (ptr != nullptr) cudaFreeHost(ptr);
}

}  // namespace ZorvanNumbers
