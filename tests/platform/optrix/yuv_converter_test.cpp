/*
 * Converts small synthetic planar images with the converters that the factory functions return,
 * and checks colour order, chroma sampling, grey handling and refusals. One helper builds the
 * sources, with uniform planes and padded rows. Converted colours are compared with a tolerance,
 * grey results exactly.
 */
#include "optrix/yuv_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace ZktCv::Utils;
using Bytes = std::vector<std::uint8_t>;

// A planar image whose every pixel has the same Y, U and V, with padded rows.
struct Planar {
  // The order of these members matters: they are initialised as declared, and the plane sizes are
  // computed from the strides, so the strides must come before the vectors.
  int width, height, stride0, chromaStride;
  Bytes y, u, v;
  // chromaW and chromaH are sizes after subsampling. A 6x4 image in 4:2:0 passes 3 and 2, which
  // gives luma rows of 14 bytes and chroma rows of 7; a chroma height of 0 gives empty planes.
  Planar(int w, int h, int chromaW, int chromaH, std::uint8_t yv, std::uint8_t uv, std::uint8_t vv)
      : width(w),
        height(h),
        stride0(w + 8),
        chromaStride(chromaW + 4),
        y(static_cast<size_t>(stride0 * h), yv),
        u(static_cast<size_t>(chromaStride * chromaH), uv),
        v(static_cast<size_t>(chromaStride * chromaH), vv) {}
};

// Compares consecutive bytes starting at index `at`, each within 2 levels to allow for rounding.
// The caller must keep the whole run inside out.
void expectNear(const Bytes& out, size_t at, std::initializer_list<int> expected) {
  size_t i = at;
  for (int e : expected) {
    EXPECT_LE(std::abs(int(out[i]) - e), 2) << "byte " << i;
    ++i;
  }
}

TEST(YuvConverter, RedInEverySchemeBecomesRedInBgrAndRgb) {
  struct Case {
    int scheme, chromaW, chromaH;
  };
  // 4:2:0 halves both chroma sides, 4:2:2 only the width and 4:4:4 neither, hence 3x2, 3x4 and 6x4
  // for the same image.
  for (const Case c : {Case{YuvScheme::Yuv420, 3, 2}, Case{YuvScheme::Yuv422, 3, 4}, Case{YuvScheme::Yuv444, 6, 4}}) {
    SCOPED_TRACE(c.scheme);
    // Full-range BT.601 red: Y 76, Cb 85, Cr 255.
    const Planar p(6, 4, c.chromaW, c.chromaH, 76, 85, 255);
    std::unique_ptr<IYUV2TargetSchemeConverter> bgr(CreateYUV2BGRConverter());
    std::unique_ptr<IYUV2TargetSchemeConverter> rgb(CreateYUV2RGBConverter());
    // 18 bytes of pixels and 2 of padding, which must keep the fill value 7.
    const int step = 6 * 3 + 2;
    Bytes a(static_cast<size_t>(step * 4), 7), b(a);
    ASSERT_EQ(
        bgr->Convert(6, 4, p.y.data(), p.stride0, p.u.data(), p.v.data(), p.chromaStride, c.scheme, a.data(), step),
        ConvertResult::Ok);
    ASSERT_EQ(
        rgb->Convert(6, 4, p.y.data(), p.stride0, p.u.data(), p.v.data(), p.chromaStride, c.scheme, b.data(), step),
        ConvertResult::Ok);
    expectNear(a, 0, {0, 0, 254});
    // Row 3 starts at byte 60 and its pixel 5 at 15 more, so byte 75 is right only if the source
    // and target strides were followed.
    expectNear(a, 3 * static_cast<size_t>(step) + 15, {0, 0, 254});  // last pixel
    expectNear(b, 0, {254, 0, 0});
    EXPECT_EQ(a[18], 7);  // row padding untouched
  }
}

TEST(YuvConverter, ChromaIsSampledPerBlockIn420) {
  // Left half of the chroma blue, right half red.
  Planar p(4, 2, 2, 1, 128, 128, 128);
  // The single chroma row has two samples: the first serves columns 0 and 1 of both rows, the
  // second columns 2 and 3.
  p.u[0] = 255;
  p.v[0] = 128;  // blue-ish block
  p.u[1] = 128;
  p.v[1] = 255;  // red-ish block
  std::unique_ptr<IYUV2TargetSchemeConverter> bgr(CreateYUV2BGRConverter());
  Bytes out(4 * 2 * 3);
  ASSERT_EQ(bgr->Convert(4, 2, p.y.data(), p.stride0, p.u.data(), p.v.data(), p.chromaStride, YuvScheme::Yuv420,
                         out.data(), 12),
            ConvertResult::Ok);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col) {
      const std::uint8_t* px = &out[static_cast<size_t>(row) * 12 + static_cast<size_t>(col) * 3];
      // In BGR, px[0] is blue and px[2] red. Their order alone tells which chroma sample was used,
      // without fixing exact levels.
      if (col < 2)
        EXPECT_GT(px[0], px[2]) << row << "," << col;  // more blue than red
      else
        EXPECT_GT(px[2], px[0]) << row << "," << col;
    }
  }
}

TEST(YuvConverter, GreySchemeAndGreyConverterUseLumaOnly) {
  const Planar p(3, 2, 0, 0, 100, 0, 0);
  std::unique_ptr<IYUV2TargetSchemeConverter> bgr(CreateYUV2BGRConverter());
  std::unique_ptr<IYUV2TargetSchemeConverter> grey(CreateYUV2GrayConverter());
  Bytes a(3 * 2 * 3), g(3 * 2);
  EXPECT_EQ(bgr->Convert(3, 2, p.y.data(), p.stride0, nullptr, nullptr, 0, YuvScheme::Grey, a.data(), 9),
            ConvertResult::Ok);
  // Luma is taken as full range, so 100 stays 100 in all three channels; video-range scaling would
  // give about 98.
  EXPECT_EQ(a, Bytes(18, 100));
  // The grey converter accepts null chroma even when the scheme is one that has chroma planes.
  EXPECT_EQ(grey->Convert(3, 2, p.y.data(), p.stride0, nullptr, nullptr, 0, YuvScheme::Yuv420, g.data(), 3),
            ConvertResult::Ok);
  EXPECT_EQ(g, Bytes(6, 100));
}

TEST(YuvConverter, RefusesWhatCannotDescribeAnImage) {
  const Planar p(4, 2, 2, 1, 128, 128, 128);
  std::unique_ptr<IYUV2TargetSchemeConverter> bgr(CreateYUV2BGRConverter());
  Bytes out(24, 9);
  // The first call below has a bad scheme and the others spoil one argument each, so every refusal
  // has a single cause.
  auto convert = [&](int width, const std::uint8_t* y, int stride0, const std::uint8_t* u, int chromaStride,
                     int scheme) {
    return bgr->Convert(width, 2, y, stride0, u, p.v.data(), chromaStride, scheme, out.data(), 12);
  };
  EXPECT_EQ(convert(4, p.y.data(), p.stride0, p.u.data(), p.chromaStride, 1), ConvertResult::UnknownScheme);
  EXPECT_EQ(convert(4, nullptr, p.stride0, p.u.data(), p.chromaStride, 0), ConvertResult::BadArgument);
  EXPECT_EQ(convert(4, p.y.data(), 0, p.u.data(), p.chromaStride, 0), ConvertResult::BadArgument);
  EXPECT_EQ(convert(4, p.y.data(), p.stride0, nullptr, p.chromaStride, 0), ConvertResult::BadArgument);
  EXPECT_EQ(convert(4, p.y.data(), p.stride0, p.u.data(), 0, 0), ConvertResult::BadArgument);
  EXPECT_EQ(convert(0, p.y.data(), p.stride0, p.u.data(), p.chromaStride, 0), ConvertResult::BadArgument);
  // A refused call must not write: the output still holds its fill value.
  EXPECT_EQ(out, Bytes(24, 9));
}

}  // namespace
