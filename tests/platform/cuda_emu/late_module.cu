// A kernel in a shared library that a test opens after giving its CPU form by name.
#include <cuda_runtime.h>

__global__ void scaleLaterKernel(float* data, int n, float factor) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < static_cast<unsigned>(n)) data[i] *= factor;
}

extern "C" __attribute__((visibility("default"))) int launchScaleLater(float* data, int n, float factor) {
  scaleLaterKernel<<<(n + 31) / 32, 32>>>(data, n, factor);
  const cudaError_t launched = cudaGetLastError();
  const cudaError_t done = cudaDeviceSynchronize();
  return static_cast<int>(launched != cudaSuccess ? launched : done);
}
