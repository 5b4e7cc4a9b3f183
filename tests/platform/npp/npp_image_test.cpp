/*
 * Checks the NV12 to BGR conversion and the image allocator: first the error code each bad
 * argument gives, then the pixels of a small white frame that goes from host to device, through
 * the conversion and back.
 */
#include "npp.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NppImage, RefusesNullPlanesAndBadSizes) {
  Npp8u byte = 0;
  const Npp8u* planes[2] = {&byte, nullptr};
  EXPECT_EQ(nppiNV12ToBGR_8u_P2C3R(planes, 4, &byte, 12, {4, 2}), NPP_NULL_POINTER_ERROR);
  EXPECT_EQ(nppiNV12ToBGR_8u_P2C3R(nullptr, 4, &byte, 12, {4, 2}), NPP_NULL_POINTER_ERROR);
  planes[1] = &byte;
  EXPECT_EQ(nppiNV12ToBGR_8u_P2C3R(planes, 4, nullptr, 12, {4, 2}), NPP_NULL_POINTER_ERROR);
  EXPECT_EQ(nppiNV12ToBGR_8u_P2C3R(planes, 4, &byte, 12, {0, 2}), NPP_SIZE_ERROR);
  // A source step of 2 bytes cannot hold a row of 4 luma bytes.
  EXPECT_EQ(nppiNV12ToBGR_8u_P2C3R(planes, 2, &byte, 12, {4, 2}), NPP_STEP_ERROR);
  int step = -1;
  EXPECT_EQ(nppiMalloc_8u_C3(0, 10, &step), nullptr);
  nppiFree(nullptr);
}

// On the emulated device, which runs the kernel's per-pixel function on the CPU.
TEST(NppImage, ConvertsOnTheDevice) {
  const int width = 4, height = 2;
  // NV12 takes 1.5 bytes per pixel: 4x2 needs 8 luma bytes, then 4 of interleaved chroma, where
  // 128 is neutral.
  std::vector<Npp8u> nv12(static_cast<size_t>(width * height * 3 / 2), 128);
  for (int i = 0; i < width * height; ++i) nv12[static_cast<size_t>(i)] = 235;
  Npp8u* src = nullptr;
  ASSERT_EQ(cudaMalloc(&src, nv12.size()), cudaSuccess);
  cudaMemcpy(src, nv12.data(), nv12.size(), cudaMemcpyHostToDevice);
  int step = 0;
  Npp8u* dst = nppiMalloc_8u_C3(width, height, &step);
  ASSERT_NE(dst, nullptr);
  EXPECT_GE(step, width * 3);
  const Npp8u* planes[2] = {src, src + width * height};
  ASSERT_EQ(nppiNV12ToBGR_8u_P2C3R(planes, width, dst, step, {width, height}), NPP_SUCCESS);
  // Only the first row is compared; rows lie step bytes apart, and step may exceed width * 3.
  std::vector<Npp8u> out(static_cast<size_t>(width * 3));
  cudaMemcpy(out.data(), dst, out.size(), cudaMemcpyDeviceToHost);
  EXPECT_EQ(out, std::vector<Npp8u>(out.size(), 255));
  nppiFree(dst);
  cudaFree(src);
}

}  // namespace
