#pragma once

// What every image-kernel launcher shares: blocks of 32 x 8 threads covering a W x H output, one
// grid layer per item, and the wait for the device after the launch.

#include <cuda_runtime_api.h>
#include <vector_types.h>

namespace gpu {

inline dim3 launchBlock() { return dim3(32, 8, 1); }

inline dim3 launchGrid(int width, int height, int items = 1) {
  const dim3 block = launchBlock();
  return dim3((static_cast<unsigned>(width) + block.x - 1) / block.x,
              (static_cast<unsigned>(height) + block.y - 1) / block.y, static_cast<unsigned>(items));
}

// The launch status is not used; the launcher answers with the device's.
inline cudaError_t finishLaunch() {
  cudaGetLastError();
  return cudaDeviceSynchronize();
}

}  // namespace gpu
