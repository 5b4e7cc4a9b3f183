/*
 * Calls the CUDA run time directly and folds its failures into plain results: -1 for the device
 * count, false for the round trip.
 */
#include "shared_caller.h"

#include <cuda_runtime_api.h>

int sharedCallerDeviceCount() {
  int count = 0;
  return cudaGetDeviceCount(&count) == cudaSuccess ? count : -1;
}

bool sharedCallerRoundTrip(int value) {
  void* device = nullptr;
  if (cudaMalloc(&device, sizeof value) != cudaSuccess) return false;
  int back = 0;
  const bool ok = cudaMemcpy(device, &value, sizeof value, cudaMemcpyHostToDevice) == cudaSuccess &&
                  cudaMemcpy(&back, device, sizeof back, cudaMemcpyDeviceToHost) == cudaSuccess;
  // cudaFree stands first in the chain so that a failed copy still releases the buffer.
  return cudaFree(device) == cudaSuccess && ok && back == value;
}
