#pragma once

// Per-pixel arithmetic of the NV12 conversion, shared by the device kernel and CPU tests.

#include <cstdint>

#ifdef __CUDACC__
#define NPP_STANDIN_HD __host__ __device__
#else
#define NPP_STANDIN_HD
#endif

namespace npp_standin {

NPP_STANDIN_HD inline std::uint8_t clampToByte(int value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// BT.601 video-range YUV to B, G, R in integer arithmetic.
NPP_STANDIN_HD inline void yuvToBgr(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* bgr) {
  const int c = static_cast<int>(y) - 16;
  const int d = static_cast<int>(u) - 128;
  const int e = static_cast<int>(v) - 128;
  bgr[0] = clampToByte((298 * c + 516 * d + 128) >> 8);
  bgr[1] = clampToByte((298 * c - 100 * d - 208 * e + 128) >> 8);
  bgr[2] = clampToByte((298 * c + 409 * e + 128) >> 8);
}

// Converts pixel (x, y) of an NV12 image into its place in a packed BGR image.
NPP_STANDIN_HD inline void nv12PixelToBgr(const std::uint8_t* luma, const std::uint8_t* chroma, int srcStep,
                                          std::uint8_t* dst, int dstStep, int x, int y) {
  const std::uint8_t* uv = chroma + (y / 2) * srcStep + (x / 2) * 2;
  yuvToBgr(luma[y * srcStep + x], uv[0], uv[1], dst + y * dstStep + x * 3);
}

}  // namespace npp_standin
