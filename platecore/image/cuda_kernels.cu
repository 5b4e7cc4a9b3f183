// The "to float" kernels, which turn device frames into network inputs, with their launchers.

#include "image/image_launchers.h"
#include "image/kernel_launch.h"
#include "image/to_float_elements.h"

#include <cuda_runtime.h>

#define GPU_X (blockIdx.x * blockDim.x + threadIdx.x)
#define GPU_Y (blockIdx.y * blockDim.y + threadIdx.y)

namespace gpu {

template <typename T>
__global__ void kern_2gray_resize_2float_with_crop(PtrStepSz<T> src, float* out, int4 srcRect, int2 size, int4 dstRect,
                                                   float scale) {
  resizeCropElement(GPU_X, GPU_Y, src, out, srcRect, size, dstRect, scale);
}

template <typename T>
__global__ void kern_2gray_2float(PtrStepSz<T> src, float* out, int4 fill, float3 r0, float3 r1, float3 r2, int2 size,
                                  float scale, float fillValue) {
  greyWarpFillElement(GPU_X, GPU_Y, src, out, fill, r0, r1, r2, size, scale, fillValue);
}

template <typename T>
__global__ void kern_2float3(PtrStepSz<T> src, float* out, int4 rect, int2 size, float scale, bool swap) {
  threeChannelResizeElement(GPU_X, GPU_Y, src, out, rect, size, scale, swap);
}

template <typename T>
__global__ void kern_2float3_with_mask(PtrStepSz<T> src, float* out, int4 fill, float3 r0, float3 r1, float3 r2,
                                       int2 size, float scale, float fillValue, bool swap) {
  threeChannelWarpFillElement(GPU_X, GPU_Y, src, out, fill, r0, r1, r2, size, scale, fillValue, swap);
}

template <typename T>
__global__ void kern_2rgb_warp_2float(PtrStepSz<T> src, float* out, int2 size, float3 r0, float3 r1, float3 r2,
                                      float scale) {
  rgbWarpElement(GPU_X, GPU_Y, src, out, size, r0, r1, r2, scale);
}

template <typename T>
__global__ void kern_2gray_resize_2float_batch2(PtrStepSz<T>* frames, float* out, const float4* boxes,
                                                const int* indices, int2 size, float scale) {
  boxResizeBatchElement(GPU_X, GPU_Y, blockIdx.z, frames, out, boxes, indices, size, scale);
}

template <typename T>
__global__ void kern_batch_2gray_resize_2float(PtrStepSz<T>* frames, float* out, int* indices, int2 size, float scale) {
  frameResizeBatchElement(GPU_X, GPU_Y, blockIdx.z, frames, out, indices, size, scale);
}

template <typename T>
__global__ void kern_2gray_warp_2float_batch(const PtrStepSz<T>* frames, float* out, const int* indices, int2 size,
                                             const float* matrices, float scale, const bool* invert) {
  __shared__ float matrix[9];
  if (threadIdx.y == 0 && threadIdx.x < 9) matrix[threadIdx.x] = matrices[blockIdx.z * 9 + threadIdx.x];
  __syncthreads();
  warpBatchElement(GPU_X, GPU_Y, blockIdx.z, frames, out, indices, size, matrix, scale, invert);
}

namespace {

struct Rows {
  float3 r0, r1, r2;
};

Rows rowsOf(const double m[3][3]) {
  const auto row = [&](int i) {
    return make_float3(static_cast<float>(m[i][0]), static_cast<float>(m[i][1]), static_cast<float>(m[i][2]));
  };
  return {row(0), row(1), row(2)};
}

template <typename T>
cudaError_t resizeCrop(PtrStepSz<T> src, float* out, int4 srcRect, int2 size, int4 dstRect, float scale) {
  kern_2gray_resize_2float_with_crop<T>
      <<<launchGrid(size.x, size.y), launchBlock()>>>(src, out, srcRect, size, dstRect, scale);
  return finishLaunch();
}

template <typename T>
cudaError_t greyWarp(PtrStepSz<T> src, float* out, const double matrix[3][3], int4 fill, int2 size, float scale,
                     float fillValue) {
  const Rows m = rowsOf(matrix);
  kern_2gray_2float<T>
      <<<launchGrid(size.x, size.y), launchBlock()>>>(src, out, fill, m.r0, m.r1, m.r2, size, scale, fillValue);
  return finishLaunch();
}

template <typename T>
cudaError_t threeChannelResize(PtrStepSz<T> src, float* out, int4 rect, int2 size, float scale) {
  kern_2float3<T><<<launchGrid(size.x, size.y), launchBlock()>>>(src, out, rect, size, scale, false);
  return finishLaunch();
}

template <typename T>
cudaError_t threeChannelWarp(PtrStepSz<T> src, float* out, const double matrix[3][3], int4 fill, int2 size, float scale,
                             float fillValue) {
  const Rows m = rowsOf(matrix);
  kern_2float3_with_mask<T>
      <<<launchGrid(size.x, size.y), launchBlock()>>>(src, out, fill, m.r0, m.r1, m.r2, size, scale, fillValue, false);
  return finishLaunch();
}

template <typename T>
cudaError_t rgbWarp(PtrStepSz<T> src, float* out, int2 size, const double matrix[3][3], float scale) {
  const Rows m = rowsOf(matrix);
  kern_2rgb_warp_2float<T><<<launchGrid(size.x, size.y), launchBlock()>>>(src, out, size, m.r0, m.r1, m.r2, scale);
  return finishLaunch();
}

template <typename T>
cudaError_t boxResizeBatch(const PtrStepSz<T>* frames, float* out, int n, const float4* boxes, const int* indices,
                           int2 size, float scale) {
  kern_2gray_resize_2float_batch2<T><<<launchGrid(size.x, size.y, n), launchBlock()>>>(
      const_cast<PtrStepSz<T>*>(frames), out, boxes, indices, size, scale);
  return finishLaunch();
}

template <typename T>
cudaError_t frameResizeBatch(const int* indices, int n, const PtrStepSz<T>* frames, float* out, int2 size,
                             float scale) {
  kern_batch_2gray_resize_2float<T><<<launchGrid(size.x, size.y, n), launchBlock()>>>(
      const_cast<PtrStepSz<T>*>(frames), out, const_cast<int*>(indices), size, scale);
  return finishLaunch();
}

template <typename T>
cudaError_t warpBatch(const PtrStepSz<T>* frames, float* out, const float* params, int n, int2 size, float scale,
                      const bool* invert) {
  const int* indices = reinterpret_cast<const int*>(params + 9 * static_cast<std::size_t>(n));
  kern_2gray_warp_2float_batch<T>
      <<<launchGrid(size.x, size.y, n), launchBlock()>>>(frames, out, indices, size, params, scale, invert);
  return finishLaunch();
}

}  // namespace

#define GPU_FOR_GREY_SOURCES(X) X(uchar1) X(uchar3) X(uchar4)
#define GPU_FOR_COLOUR_SOURCES(X) X(uchar3) X(uchar4)

#define GPU_LAUNCHERS_ANY(T)                                                                                        \
  cudaError_t launch_2gray_resize_2float_with_crop(PtrStepSz<T> src, float* out, int4 srcRect, int2 size,           \
                                                   int4 dstRect, float scale) {                                     \
    return resizeCrop(src, out, srcRect, size, dstRect, scale);                                                     \
  }                                                                                                                 \
  cudaError_t launch_2gray_2float(PtrStepSz<T> src, float* out, const double matrix[3][3], int4 fill, int2 size,    \
                                  float scale, float fillValue) {                                                   \
    return greyWarp(src, out, matrix, fill, size, scale, fillValue);                                                \
  }                                                                                                                 \
  cudaError_t launch_2rgb_warp_2float(PtrStepSz<T> src, float* out, int2 size, const double matrix[3][3],           \
                                      float scale) {                                                                \
    return rgbWarp(src, out, size, matrix, scale);                                                                  \
  }                                                                                                                 \
  cudaError_t launch_2gray_resize_2float_batch2(const PtrStepSz<T>* frames, float* out, int n, const float4* boxes, \
                                                const int* indices, int2 size, float scale) {                       \
    return boxResizeBatch(frames, out, n, boxes, indices, size, scale);                                             \
  }                                                                                                                 \
  cudaError_t launch_batch_2gray_resize_2float(const int* indices, int n, const PtrStepSz<T>* frames, float* out,   \
                                               int2 size, float scale) {                                            \
    return frameResizeBatch(indices, n, frames, out, size, scale);                                                  \
  }                                                                                                                 \
  cudaError_t launch_2gray_warp_2float_batch(const PtrStepSz<T>* frames, float* out, const float* params, int n,    \
                                             int2 size, float scale, const bool* invert) {                          \
    return warpBatch(frames, out, params, n, size, scale, invert);                                                  \
  }

#define GPU_LAUNCHERS_COLOUR(T)                                                                                       \
  cudaError_t launch_2float3(PtrStepSz<T> src, float* out, int4 rect, int2 size, float scale) {                       \
    return threeChannelResize(src, out, rect, size, scale);                                                           \
  }                                                                                                                   \
  cudaError_t launch_2float3_with_mask(PtrStepSz<T> src, float* out, const double matrix[3][3], int4 fill, int2 size, \
                                       float scale, float fillValue) {                                                \
    return threeChannelWarp(src, out, matrix, fill, size, scale, fillValue);                                          \
  }

GPU_FOR_GREY_SOURCES(GPU_LAUNCHERS_ANY)
GPU_FOR_COLOUR_SOURCES(GPU_LAUNCHERS_COLOUR)

}  // namespace gpu
