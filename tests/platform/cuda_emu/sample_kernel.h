// A kernel compiled by nvcc and launched with <<<>>>, for the emulated launch tests.
#pragma once

#include <cuda_runtime.h>

#include "cuda_emu/grid_launch.h"

__global__ void addOffsetKernel(float* data, int n, float offset);

// The kernel's per-element work, shared by the device and the emulated launch.
__host__ __device__ inline void addOffsetAt(unsigned i, float* data, int n, float offset) {
  if (i < static_cast<unsigned>(n)) data[i] += offset;
}

inline void addOffsetBody(const cuda_emu::ThreadIndex& index, float* data, int n, float offset) {
  addOffsetAt(index.x(), data, n, offset);
}

// Launches the kernel over n elements with 32 threads per block and waits for it.
cudaError_t launchAddOffset(float* data, int n, float offset);

// Copies the first element of each of n device arrays, read through a device array of their addresses.
__global__ void gatherFirstKernel(const float* const* sources, float* out, int n);

inline void gatherFirstBody(const cuda_emu::ThreadIndex& index, const float* const* sources, float* out, int n) {
  if (index.x() < static_cast<unsigned>(n)) out[index.x()] = sources[index.x()][0];
}

cudaError_t launchGatherFirst(const float* const* sources, float* out, int n);
