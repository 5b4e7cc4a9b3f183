#pragma once

// Per-element work of the "to float" kernels: crop, resize or warp a frame (or the frames of a
// batch), take grey or three channels, multiply by a scale and write planar floats.
// Every function writes output pixel (x, y) of item z and nothing for a pixel outside the output.

#include "image/pixel_sampling.h"

namespace gpu {

GPU_HD inline bool outsideOutput(int x, int y, const int2& size) { return x >= size.x || y >= size.y; }

GPU_HD inline std::size_t planeOffset(int z, const int2& size) {
  return static_cast<std::size_t>(z) * static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y);
}

GPU_HD inline std::size_t pixelOffset(int x, int y, const int2& size) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(size.x) + static_cast<std::size_t>(x);
}

// Writes the three planes of (x, y); swap exchanges planes 0 and 2.
template <typename T>
GPU_HD void writeThreeChannels(const PtrStepSz<T>& src, float sx, float sy, float scale, bool swap, float* out, int x,
                               int y, const int2& size) {
  const std::size_t p = pixelOffset(x, y, size);
  const std::size_t plane = planeOffset(1, size);
  const float c0 = sampleBilinear(src, sx, sy, ChannelValue{0, scale});
  const float c1 = sampleBilinear(src, sx, sy, ChannelValue{1, scale});
  const float c2 = sampleBilinear(src, sx, sy, ChannelValue{2, scale});
  out[p] = swap ? c2 : c0;
  out[plane + p] = c1;
  out[2 * plane + p] = swap ? c0 : c2;
}

GPU_HD inline void writeThreePlanes(float value, float* out, int x, int y, const int2& size) {
  const std::size_t p = pixelOffset(x, y, size);
  const std::size_t plane = planeOffset(1, size);
  out[p] = value;
  out[plane + p] = value;
  out[2 * plane + p] = value;
}

// mapThrough with the matrix given as three rows.
GPU_HD inline void mapThrough(const float3& r0, const float3& r1, const float3& r2, int x, int y, float& sx,
                              float& sy) {
  const float m[9] = {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
  mapThrough(m, x, y, sx, sy);
}

// A resized crop (src rectangle) placed inside a zero plane (dst rectangle, edges included).
template <typename T>
GPU_HD void resizeCropElement(int x, int y, const PtrStepSz<T>& src, float* out, const int4& srcRect, const int2& size,
                              const int4& dstRect, float scale) {
  if (outsideOutput(x, y, size)) return;
  float value = 0.f;
  if (insideRect(dstRect, x, y)) {
    const float sx = srcRect.z * (static_cast<float>(x - dstRect.x) / dstRect.z) + srcRect.x;
    const float sy = srcRect.w * (static_cast<float>(y - dstRect.y) / dstRect.w) + srcRect.y;
    value = sampleBilinear(src, sx, sy, GreyValue{scale});
  }
  out[pixelOffset(x, y, size)] = value;
}

// Grey through a matrix: 0 outside the source, scale x fill inside the fill rectangle.
template <typename T>
GPU_HD void greyWarpFillElement(int x, int y, const PtrStepSz<T>& src, float* out, const int4& fill, const float3& r0,
                                const float3& r1, const float3& r2, const int2& size, float scale, float fillValue) {
  if (outsideOutput(x, y, size)) return;
  float sx = 0.f;
  float sy = 0.f;
  mapThrough(r0, r1, r2, x, y, sx, sy);
  float value = 0.f;
  if (insideForWarp(src, sx, sy)) {
    value = insideRect(fill, x, y) ? scale * fillValue : sampleBilinear(src, sx, sy, GreyValue{scale});
  }
  out[pixelOffset(x, y, size)] = value;
}

// Three planes of a resized source rectangle.
template <typename T>
GPU_HD void threeChannelResizeElement(int x, int y, const PtrStepSz<T>& src, float* out, const int4& rect,
                                      const int2& size, float scale, bool swap) {
  if (outsideOutput(x, y, size)) return;
  const float sx = rect.z * (static_cast<float>(x) / size.x) + rect.x;
  const float sy = rect.w * (static_cast<float>(y) / size.y) + rect.y;
  writeThreeChannels(src, sx, sy, scale, swap, out, x, y, size);
}

// Three planes through a matrix: 0 outside, scale x fill inside the fill rectangle.
template <typename T>
GPU_HD void threeChannelWarpFillElement(int x, int y, const PtrStepSz<T>& src, float* out, const int4& fill,
                                        const float3& r0, const float3& r1, const float3& r2, const int2& size,
                                        float scale, float fillValue, bool swap) {
  if (outsideOutput(x, y, size)) return;
  float sx = 0.f;
  float sy = 0.f;
  mapThrough(r0, r1, r2, x, y, sx, sy);
  if (!insideForWarp(src, sx, sy)) {
    writeThreePlanes(0.f, out, x, y, size);
  } else if (insideRect(fill, x, y)) {
    writeThreePlanes(scale * fillValue, out, x, y, size);
  } else {
    writeThreeChannels(src, sx, sy, scale, swap, out, x, y, size);
  }
}

// Three planes through a matrix in R, G, B order (the source's bytes 2, 1, 0), as the networks fed
// by it take their input on the host; a grey source fills all three.
template <typename T>
GPU_HD void rgbWarpElement(int x, int y, const PtrStepSz<T>& src, float* out, const int2& size, const float3& r0,
                           const float3& r1, const float3& r2, float scale) {
  if (outsideOutput(x, y, size)) return;
  float sx = 0.f;
  float sy = 0.f;
  mapThrough(r0, r1, r2, x, y, sx, sy);
  if (!insideForWarp(src, sx, sy)) {
    writeThreePlanes(0.f, out, x, y, size);
  } else {
    writeThreeChannels(src, sx, sy, scale, true, out, x, y, size);
  }
}

GPU_HD inline void rgbWarpElement(int x, int y, const PtrStepSz<uchar1>& src, float* out, const int2& size,
                                  const float3& r0, const float3& r1, const float3& r2, float scale) {
  if (outsideOutput(x, y, size)) return;
  float sx = 0.f;
  float sy = 0.f;
  mapThrough(r0, r1, r2, x, y, sx, sy);
  const bool inside = insideForWarp(src, sx, sy);
  writeThreePlanes(inside ? sampleBilinear(src, sx, sy, GreyValue{scale}) : 0.f, out, x, y, size);
}

// Item z: its box (x, y, width, height) of frame frames[indices[z]], resized into plane z.
template <typename T>
GPU_HD void boxResizeBatchElement(int x, int y, int z, const PtrStepSz<T>* frames, float* out, const float4* boxes,
                                  const int* indices, const int2& size, float scale) {
  if (outsideOutput(x, y, size)) return;
  const float4 box = boxes[z];
  const float sx = x * (box.z / size.x) + box.x;
  const float sy = y * (box.w / size.y) + box.y;
  out[planeOffset(z, size) + pixelOffset(x, y, size)] = sampleBilinear(frames[indices[z]], sx, sy, GreyValue{scale});
}

// Item z: the whole frame frames[indices[z]], resized into plane z.
template <typename T>
GPU_HD void frameResizeBatchElement(int x, int y, int z, const PtrStepSz<T>* frames, float* out, const int* indices,
                                    const int2& size, float scale) {
  if (outsideOutput(x, y, size)) return;
  const PtrStepSz<T>& frame = frames[indices[z]];
  const float sx = x * (static_cast<float>(frame.cols) / size.x);
  const float sy = y * (static_cast<float>(frame.rows) / size.y);
  out[planeOffset(z, size) + pixelOffset(x, y, size)] = sampleBilinear(frame, sx, sy, GreyValue{scale});
}

// Item z: frame frames[indices[z]] through the item's matrix into plane z; 0 outside the frame;
// inverted (255 x scale - value) inside it when the item's flag is set.
template <typename T>
GPU_HD void warpBatchElement(int x, int y, int z, const PtrStepSz<T>* frames, float* out, const int* indices,
                             const int2& size, const float* matrix, float scale, const bool* invert) {
  if (outsideOutput(x, y, size)) return;
  const PtrStepSz<T>& frame = frames[indices[z]];
  float sx = 0.f;
  float sy = 0.f;
  mapThrough(matrix, x, y, sx, sy);
  float value = 0.f;
  if (insideForWarp(frame, sx, sy)) {
    value = sampleBilinear(frame, sx, sy, GreyValue{scale});
    if (invert[z]) value = 255.f * scale - value;
  }
  out[planeOffset(z, size) + pixelOffset(x, y, size)] = value;
}

}  // namespace gpu
