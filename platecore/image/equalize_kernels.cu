// Histogram equalisation of a batch of float planes, one block of 256 threads per plane.

#include "image/equalize_elements.h"
#include "image/image_launchers.h"
#include "image/kernel_launch.h"

#include <cuda_runtime.h>

namespace gpu {
namespace hist {

__global__ void histogram256_lut_equlize_kernel(float* data, int2 size) {
  __shared__ int histogram[kBins];
  __shared__ float lut[kBins];
  const int t = threadIdx.y * blockDim.x + threadIdx.x;
  float* plane = data + static_cast<std::size_t>(blockIdx.z) * size.x * size.y;
  const int total = size.x * size.y;

  histogram[t] = 0;
  __syncthreads();
  for (int y = threadIdx.y; y < size.y; y += blockDim.y) {
    for (int x = threadIdx.x; x < size.x; x += blockDim.x) atomicAdd(&histogram[greyLevel(plane[y * size.x + x])], 1);
  }
  __syncthreads();

  // Each thread builds its bin's table entry from the finished histogram.
  buildLutKernelFloat(histogram, lut, total, t);
  __syncthreads();

  for (int y = threadIdx.y; y < size.y; y += blockDim.y) {
    for (int x = threadIdx.x; x < size.x; x += blockDim.x) applyLut(&plane[y * size.x + x], lut);
  }
}

void launch_histogram256_lut_equlize(float* data, std::vector<int> dims) {
  const int2 size = make_int2(dims[2], dims[1]);
  histogram256_lut_equlize_kernel<<<dim3(1, 1, static_cast<unsigned>(dims[0])), launchBlock()>>>(data, size);
  finishLaunch();
}

}  // namespace hist
}  // namespace gpu
