#pragma once

// Per-pixel arithmetic shared by the image kernels: grey values, channels, bilinear sampling and
// the mapping of an output pixel through a perspective matrix.

#include "image/ptr_step_sz.h"

namespace gpu {

// Channel c of a pixel (bytes in memory order: B, G, R for colour frames).
GPU_HD inline float channelOf(const uchar1& p, int /*c*/) { return p.x; }
GPU_HD inline float channelOf(const uchar3& p, int c) { return c == 0 ? p.x : (c == 1 ? p.y : p.z); }
GPU_HD inline float channelOf(const uchar4& p, int c) { return c == 0 ? p.x : (c == 1 ? p.y : p.z); }

// Grey value times `scale`; the scale is folded into the weights.
GPU_HD inline float greyOf(const uchar1& p, float scale) { return p.x * scale; }
GPU_HD inline float greyOf(const uchar3& p, float scale) {
  return (0.114f * scale) * p.x + (0.587f * scale) * p.y + (0.299f * scale) * p.z;
}
GPU_HD inline float greyOf(const uchar4& p, float scale) {
  return (0.114f * scale) * p.x + (0.587f * scale) * p.y + (0.299f * scale) * p.z;
}

struct GreyValue {
  float scale;
  template <typename T>
  GPU_HD float operator()(const T& p) const {
    return greyOf(p, scale);
  }
};

struct ChannelValue {
  int channel;
  float scale;
  template <typename T>
  GPU_HD float operator()(const T& p) const {
    return channelOf(p, channel) * scale;
  }
};

GPU_HD inline int clampIndex(int i, int last) { return i < 0 ? 0 : (i > last ? last : i); }

// Bilinear sample at (sx, sy) without half-pixel offset. Neighbours beyond the last column or row
// are clamped to it (their weight is 0 when the sample lies exactly on it), and so is a position
// outside the image, so that no read leaves the image.
template <typename T, typename Value>
GPU_HD float sampleBilinear(const PtrStepSz<T>& src, float sx, float sy, const Value& value) {
  sx = sx > 0.f ? sx : 0.f;  // also turns NaN into 0
  sy = sy > 0.f ? sy : 0.f;
  const float lastX = static_cast<float>(src.cols - 1);
  const float lastY = static_cast<float>(src.rows - 1);
  sx = sx < lastX ? sx : lastX;
  sy = sy < lastY ? sy : lastY;
  const int x0 = static_cast<int>(sx);  // floor: sx is not negative
  const int y0 = static_cast<int>(sy);
  const int x1 = clampIndex(x0 + 1, src.cols - 1);
  const int y1 = clampIndex(y0 + 1, src.rows - 1);
  const float ax = sx - x0;
  const float ay = sy - y0;
  const float bx = (x0 + 1) - sx;
  const float by = (y0 + 1) - sy;
  return value(src(y0, x0)) * (bx * by) + value(src(y0, x1)) * (ax * by) + value(src(y1, x0)) * (bx * ay) +
         value(src(y1, x1)) * (ax * ay);
}

// Maps output pixel (x, y) through a row-major perspective matrix to a source position.
GPU_HD inline void mapThrough(const float* m, int x, int y, float& sx, float& sy) {
  const float d = m[6] * x + m[7] * y + m[8];
  const float r = 1.f / d;
  sx = (m[0] * x + m[1] * y + m[2]) * r;
  sy = (m[3] * x + m[4] * y + m[5]) * r;
}

// Both neighbours exist in each direction; a NaN position is outside.
template <typename T>
GPU_HD bool insideForWarp(const PtrStepSz<T>& src, float sx, float sy) {
  return sx >= 0.f && sy >= 0.f && sx < static_cast<float>(src.cols - 1) && sy < static_cast<float>(src.rows - 1);
}

// Inclusive on every edge, in output pixels.
GPU_HD inline bool insideRect(const int4& r, int x, int y) {
  return x >= r.x && x <= r.x + r.z && y >= r.y && y <= r.y + r.w;
}

}  // namespace gpu
