#include "sample_kernel.h"

__global__ void addOffsetKernel(float* data, int n, float offset) {
  addOffsetAt(blockIdx.x * blockDim.x + threadIdx.x, data, n, offset);
}

cudaError_t launchAddOffset(float* data, int n, float offset) {
  addOffsetKernel<<<(n + 31) / 32, 32>>>(data, n, offset);
  const cudaError_t launched = cudaGetLastError();
  const cudaError_t done = cudaDeviceSynchronize();
  return launched != cudaSuccess ? launched : done;
}
