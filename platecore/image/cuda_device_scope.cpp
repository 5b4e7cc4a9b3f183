#include "image/cuda_device_scope.h"

#include "image/cuda_check.h"

#include <cuda_runtime_api.h>

namespace ZorvanNumbers {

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
  previous_ = current;
}

CudaDeviceScope::~CudaDeviceScope() {
  if (previous_ >= 0) cudaCheck(cudaSetDevice(previous_));
}

}  // namespace ZorvanNumbers
