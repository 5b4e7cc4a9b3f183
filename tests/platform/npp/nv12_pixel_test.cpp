/*
 * Checks the YUV to BGR arithmetic on single colours, then the NV12 addressing on a two-row image
 * whose steps exceed its pixel data. Both functions are called directly on host memory.
 */
#include "nv12_pixel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using npp_standin::nv12PixelToBgr;
using npp_standin::yuvToBgr;

// Widened to int, the channels print as plain numbers when a comparison fails.
std::array<int, 3> bgrOf(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  std::uint8_t out[3];
  yuvToBgr(y, u, v, out);
  return {out[0], out[1], out[2]};
}

TEST(Nv12Pixel, VideoRangeEndsAndPrimaries) {
  EXPECT_EQ(bgrOf(16, 128, 128), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(bgrOf(235, 128, 128), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(bgrOf(0, 128, 128), (std::array<int, 3>{0, 0, 0}));          // below black clamps
  EXPECT_EQ(bgrOf(255, 128, 128), (std::array<int, 3>{255, 255, 255}));  // above white clamps
  const auto red = bgrOf(82, 90, 240);                                   // BT.601 video-range red
  EXPECT_LE(red[0], 2);
  EXPECT_LE(red[1], 2);
  EXPECT_GE(red[2], 253);
}

TEST(Nv12Pixel, EachTwoByTwoBlockSharesOneChromaPair) {
  const int width = 4, height = 2, step = 6;  // padded rows
  std::vector<std::uint8_t> luma(static_cast<size_t>(step * height), 128);
  std::vector<std::uint8_t> chroma(static_cast<size_t>(step), 128);
  // Chroma bytes are U, V pairs, so columns 2 and 3 of both rows take U from byte 2 and V from
  // byte 3.
  chroma[2] = 240;  // U of the right block: blue
  // 13 bytes for 12 of pixels: the spare byte at index 12 shows a write past the row.
  const int dstStep = width * 3 + 1;
  std::vector<std::uint8_t> bgr(static_cast<size_t>(dstStep * height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) nv12PixelToBgr(luma.data(), chroma.data(), step, bgr.data(), dstStep, x, y);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &bgr[static_cast<size_t>(y) * static_cast<size_t>(dstStep)];
    EXPECT_EQ(row[0], row[2]);   // left block grey
    // Pixel 3 starts at byte 9, so 9 is its blue and 11 its red.
    EXPECT_GT(row[9], row[11]);  // right block blue
    EXPECT_EQ(row[12], 0);       // padding untouched
  }
}

}  // namespace
