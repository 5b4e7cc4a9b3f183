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

__global__ void gatherFirstKernel(const float* const* sources, float* out, int n) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < static_cast<unsigned>(n)) out[i] = sources[i][0];
}

cudaError_t launchGatherFirst(const float* const* sources, float* out, int n) {
  gatherFirstKernel<<<1, 32>>>(sources, out, n);
  const cudaError_t launched = cudaGetLastError();
  const cudaError_t done = cudaDeviceSynchronize();
  return launched != cudaSuccess ? launched : done;
}
