// Histogram equalisation of a batch of float planes, one block of 256 threads per plane.

#include "image/equalize_elements.h"
#include "image/image_launchers.h"
#include "image/kernel_launch.h"

#include <cuda_runtime.h>

namespace gpu {
namespace hist {

namespace {

constexpr unsigned kFullMask = 0xffffffffu;

// The smallest value of the warp's lanes, in lane 0.
__device__ int warpMinimum(int value) {
  for (int offset = kWarpSize / 2; offset > 0; offset /= 2)
    value = minStep(value, __shfl_down_sync(kFullMask, value, offset));
  return value;
}

}  // namespace

__device__ void buildLutKernelFloat(int* hist, float* lut, int size, int tid) {
  __shared__ int scan[kScanSlots];
  __shared__ int warpMinima[kWarps];
  __shared__ int darkestLevel;
  const int lane = tid % kWarpSize;
  const int warp = tid / kWarpSize;

  const int warpDarkest = warpMinimum(darkestProposal(hist, tid));
  if (lane == 0) warpMinima[warp] = warpDarkest;
  __syncthreads();
  if (warp == 0) {
    const int darkest = warpMinimum(lane < kWarps ? warpMinima[lane] : kBins);
    if (lane == 0) darkestLevel = darkest;
  }
  __syncthreads();
  const int darkest = darkestLevel;
  // The same for every thread of the block: they all leave here together.
  if (darkest == kBins) {
    lut[tid] = 0.f;
    return;
  }
  const int darkestCount = hist[darkest];
  if (darkestCount == size) {
    lut[tid] = lutEntry(0, tid, darkest, darkestCount, size);
    return;
  }

  scan[scanSlot(tid)] = scanInput(hist, tid, darkest);
  for (int stride = 1; stride < kBins; stride *= 2) {
    __syncthreads();
    if (tid < kBins / (2 * stride)) upSweepStep(scan, tid, stride);
  }
  __syncthreads();
  if (tid == 0) scan[scanSlot(kBins - 1)] = 0;
  for (int stride = kBins / 2; stride > 0; stride /= 2) {
    __syncthreads();
    if (tid < kBins / (2 * stride)) downSweepStep(scan, tid, stride);
  }
  __syncthreads();
  lut[tid] = lutEntry(inclusiveSum(scan, hist, tid, darkest), tid, darkest, darkestCount, size);
}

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
