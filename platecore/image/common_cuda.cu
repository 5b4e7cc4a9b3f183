// Grey conversion and mask kernels, with their launchers.

#include "image/grey_elements.h"
#include "image/image_launchers.h"
#include "image/kernel_launch.h"

#include <cuda_runtime.h>

namespace gpu {

template <typename T>
__global__ void kern_to_gray(PtrStepSz<T> src, PtrStepSz<uchar1> dst) {
  toGrayElement(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y, src, dst);
}

template <typename Mask, typename T>
__global__ void kern_multiply(PtrStepSz<Mask> mask, PtrStepSz<T> image) {
  multiplyElement(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y, mask, image);
}

namespace {

template <typename T>
cudaError_t launchToGray(PtrStepSz<T> src, PtrStepSz<uchar1> dst) {
  kern_to_gray<T><<<launchGrid(src.cols, src.rows), launchBlock()>>>(src, dst);
  return finishLaunch();
}

template <typename T>
cudaError_t launchMultiply(PtrStepSz<uchar1> mask, PtrStepSz<T> image) {
  kern_multiply<uchar1, T><<<launchGrid(mask.cols, mask.rows), launchBlock()>>>(mask, image);
  return finishLaunch();
}

}  // namespace

cudaError_t launch_to_gray(PtrStepSz<uchar3> src, PtrStepSz<uchar1> dst) { return launchToGray(src, dst); }
cudaError_t launch_to_gray(PtrStepSz<uchar4> src, PtrStepSz<uchar1> dst) { return launchToGray(src, dst); }

cudaError_t launch_multiply(PtrStepSz<uchar1> mask, PtrStepSz<uchar1> image) { return launchMultiply(mask, image); }
cudaError_t launch_multiply(PtrStepSz<uchar1> mask, PtrStepSz<uchar4> image) { return launchMultiply(mask, image); }

}  // namespace gpu
