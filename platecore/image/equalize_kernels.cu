// Histogram equalisation of a batch of float planes, one block of 256 threads per plane.

#include "image/equalize_elements.h"
#include "image/image_launchers.h"
#include "image/kernel_launch.h"

#include <cuda_runtime.h>

namespace gpu {
namespace hist {

__global__ void histogram256_lut_equlize_kernel(float* data, int2 size) {
  __shared__ int histogram[kBins];
  __shared__ int scan[kBins];
  __shared__ float lut[kBins];
  __shared__ int warpMinima[kBins / 32];
  const int t = threadIdx.y * blockDim.x + threadIdx.x;
  float* plane = data + static_cast<std::size_t>(blockIdx.z) * size.x * size.y;
  const int total = size.x * size.y;

  histogram[t] = 0;
  __syncthreads();
  for (int y = threadIdx.y; y < size.y; y += blockDim.y) {
    for (int x = threadIdx.x; x < size.x; x += blockDim.x) atomicAdd(&histogram[greyLevel(plane[y * size.x + x])], 1);
  }
  __syncthreads();

  int darkest = darkestProposal(histogram, t);
  for (int offset = 16; offset > 0; offset >>= 1)
    darkest = min(darkest, __shfl_down_sync(0xffffffffu, darkest, offset));
  if ((t & 31) == 0) warpMinima[t >> 5] = darkest;
  __syncthreads();
  darkest = warpMinima[0];
  for (int w = 1; w < kBins / 32; ++w) darkest = min(darkest, warpMinima[w]);
  const int darkestCount = histogram[darkest];

  // Inclusive running sum over the bins, the darkest level left out.
  scan[t] = scanInput(histogram, t, darkest);
  __syncthreads();
  for (int offset = 1; offset < kBins; offset <<= 1) {
    const int add = t >= offset ? scan[t - offset] : 0;
    __syncthreads();
    scan[t] += add;
    __syncthreads();
  }
  lut[t] = lutEntry(scan[t], t, darkest, darkestCount, total);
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
