#pragma once

// Kernel views of device images.

#include "image/gpu_image_buffer.h"
#include "image/ptr_step_sz.h"

namespace ZorvanNumbers {

// The pixels of `image` as a kernel view of T pixels (uchar1, uchar3 or uchar4).
template <typename T>
gpu::PtrStepSz<T> kernelView(const GpuImageBuffer& image) {
  return {static_cast<T*>(image.data), image.step, image.cols, image.rows};
}

}  // namespace ZorvanNumbers
