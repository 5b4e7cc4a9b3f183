/*
 * Hands small decoder frames to one converter and compares each resulting sample with a value
 * worked out by hand. A case gives the input planes, their colour range and the three expected
 * planes. The converter and the output frame are shared by the cases, so a change of format or
 * size from one case to the next is exercised too.
 */
#include "planar_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "planar_frame.h"
#include "planar_reference.h"

namespace ZorvanHost {
namespace {

using Rows = std::vector<std::vector<int>>;

// The first plane gives the frame its size, so it needs at least one row. Planes the format lacks
// stay empty, which ends the filling.
struct ConvertCase {
  const char* format;
  AVColorRange range;
  Rows planes[3];    // the decoder's samples, as many planes as the format has
  Rows expected[3];  // luma, Cb, Cr of the host's frame
  int tolerance;     // 0 where the samples are copied or averaged, 1 through swscale
};

// Rows start linesize bytes apart, which can be more than their width. In nv12 the second plane
// alternates Cb and Cr, so its row 240, 128 is one sample of each.
void Fill(AVFrame& frame, int plane, const Rows& rows) {
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      frame.data[plane][static_cast<int>(y) * frame.linesize[plane] + static_cast<int>(x)] =
          static_cast<uint8_t>(rows[y][x]);
    }
  }
}

// Exact samples on each road: copied, chroma averaged (rounded, a lone last row or column kept), limited range
// stretched to full, grey given neutral chroma, and swscale with the range set.
TEST(PlanarConverter, PutsTheDecodersSamplesIntoFullRange420) {
  // In yuvj422p the chroma rows are averaged in pairs: 100 and 103 give 101.5, rounded to 102,
  // while the third row has no partner and stays 7, 9. Limited luma maps 16..235 to 0..255: 126
  // becomes (126 - 16) * 255 / 219, about 128, and 10 is clamped to 0. Limited chroma 240 becomes
  // 128 + 112 * 255 / 224 = 255.5, held at 255.
  const ConvertCase cases[] = {
      {"yuvj422p",
       AVCOL_RANGE_JPEG,
       {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{100, 200}, {103, 50}, {7, 9}}, {{0, 255}, {255, 0}, {60, 61}}},
       {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{102, 125}, {7, 9}}, {{128, 128}, {60, 61}}},
       0},
      {"yuvj444p",
       AVCOL_RANGE_JPEG,
       {{{9, 8, 7}}, {{11, 20, 30}}, {{0, 1, 255}}},
       {{{9, 8, 7}}, {{16, 30}}, {{1, 255}}},
       0},
      {"yuv420p",
       AVCOL_RANGE_MPEG,
       {{{16, 235}, {126, 10}}, {{240}}, {{128}}},
       {{{0, 255}, {128, 0}}, {{255}}, {{128}}},
       0},
      {"yuv420p",
       AVCOL_RANGE_JPEG,
       {{{16, 235}, {126, 10}}, {{240}}, {{3}}},
       {{{16, 235}, {126, 10}}, {{240}}, {{3}}},
       0},
      {"gray", AVCOL_RANGE_UNSPECIFIED, {{{5, 6, 7}}}, {{{5, 6, 7}}, {{128, 128}}, {{128, 128}}}, 0},
      {"nv12",
       AVCOL_RANGE_MPEG,
       {{{16, 235}, {126, 126}}, {{240, 128}}},
       {{{0, 255}, {128, 128}}, {{255}}, {{128}}},
       1},
  };
  PlanarConverter converter;
  PlanarFrame frame;
  for (const ConvertCase& test : cases) {
    SCOPED_TRACE(std::string(test.format) + " range " + std::to_string(test.range));
    AVFrame* decoded = av_frame_alloc();
    decoded->format = av_get_pix_fmt(test.format);
    decoded->width = static_cast<int>(test.planes[0][0].size());
    decoded->height = static_cast<int>(test.planes[0].size());
    decoded->color_range = test.range;
    // The allocation takes its plane sizes from the format, width and height, so these are set
    // first.
    ASSERT_EQ(av_frame_get_buffer(decoded, 0), 0);
    for (int plane = 0; plane < 3 && !test.planes[plane].empty(); ++plane) {
      Fill(*decoded, plane, test.planes[plane]);
    }
    converter.Convert(*decoded, 77, frame);
    // Freed before the checks: the planar frame has to hold its own samples, not point into the
    // decoder's.
    av_frame_free(&decoded);

    EXPECT_EQ(frame.GetTimestamp(), 77u);
    const std::vector<cv::Mat> planes = FramePlanes(frame);
    for (size_t plane = 0; plane < 3; ++plane) {
      const Rows& expected = test.expected[plane];
      // The sizes are asserted before the samples are read, because a wrong size would send at()
      // outside the plane.
      ASSERT_EQ(planes[plane].rows, static_cast<int>(expected.size())) << "plane " << plane;
      for (size_t y = 0; y < expected.size(); ++y) {
        ASSERT_EQ(planes[plane].cols, static_cast<int>(expected[y].size())) << "plane " << plane;
        for (size_t x = 0; x < expected[y].size(); ++x) {
          const int actual = planes[plane].at<uint8_t>(static_cast<int>(y), static_cast<int>(x));
          EXPECT_LE(std::abs(actual - expected[y][x]), test.tolerance)
              << "plane " << plane << " at " << x << "," << y << ": " << actual << " for " << expected[y][x];
        }
      }
    }
    EXPECT_TRUE(PaddingIsZero(frame));
  }
}

}  // namespace
}  // namespace ZorvanHost
