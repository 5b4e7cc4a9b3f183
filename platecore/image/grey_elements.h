#pragma once

// Per-element work of the grey conversion and mask kernels.

#include "image/pixel_sampling.h"

namespace gpu {

// dst(y, x) = grey of src(y, x), truncated toward zero.
template <typename T>
GPU_HD void toGrayElement(int x, int y, const PtrStepSz<T>& src, const PtrStepSz<uchar1>& dst) {
  if (x >= dst.cols || y >= dst.rows) return;
  dst(y, x).x = static_cast<unsigned char>(greyOf(src(y, x), 1.f));
}

GPU_HD inline unsigned char lowByte(unsigned value) { return static_cast<unsigned char>(value & 0xFFu); }

// Every channel of image(y, x) becomes the low byte of channel x mask(y, x).
GPU_HD inline void multiplyPixel(uchar1& p, unsigned m) { p.x = lowByte(p.x * m); }
GPU_HD inline void multiplyPixel(uchar4& p, unsigned m) {
  p.x = lowByte(p.x * m);
  p.y = lowByte(p.y * m);
  p.z = lowByte(p.z * m);
  p.w = lowByte(p.w * m);
}

template <typename T>
GPU_HD void multiplyElement(int x, int y, const PtrStepSz<uchar1>& mask, const PtrStepSz<T>& image) {
  if (x >= image.cols || y >= image.rows) return;
  multiplyPixel(image(y, x), mask(y, x).x);
}

}  // namespace gpu
