/*
 * Converts planar YUV images to BGR, RGB or grey by wrapping the caller's planes in cv::Mat
 * headers and letting OpenCV do the arithmetic. The three factories return one converter class
 * that differs only in its target. Convert first checks the scheme and arguments, so nothing is
 * written on a refusal, then takes the shortest path: a luma copy, a grey expansion, or chroma
 * enlarged to luma size, merged and converted.
 */
#include "optrix/yuv_converter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZktCv {
namespace Utils {
namespace {

enum class Target { Bgr, Rgb, Grey };

// Chroma plane size for a scheme; false for an unknown scheme.
bool chromaSize(int scheme, int width, int height, cv::Size& size) {
  switch (scheme) {
    case YuvScheme::Yuv420:
      // Rounding up gives an odd last column or row its own chroma sample: a 5 x 3 image has 3 x 2
      // chroma planes.
      size = {(width + 1) / 2, (height + 1) / 2};
      return true;
    case YuvScheme::Yuv422:
      size = {(width + 1) / 2, height};
      return true;
    case YuvScheme::Yuv444:
      size = {width, height};
      return true;
    case YuvScheme::Grey:
      size = {0, 0};
      return true;
    default:
      return false;
  }
}

// A chroma plane brought to the luma size by repeating each sample.
cv::Mat upsample(const cv::Mat& plane, int width, int height) {
  // A full-size plane is returned as a header over the same memory, with no pixels copied.
  if (plane.cols == width && plane.rows == height) return plane;
  const int fx = plane.cols == width ? 1 : 2;
  const int fy = plane.rows == height ? 1 : 2;
  cv::Mat full;
  // Doubling a rounded-up plane can overshoot by one, so the result is cropped: 5 columns come
  // from 3 samples, enlarged to 6.
  cv::resize(plane, full, cv::Size(plane.cols * fx, plane.rows * fy), 0, 0, cv::INTER_NEAREST);
  return full(cv::Rect(0, 0, width, height));
}

class SchemeConverter : public IYUV2TargetSchemeConverter {
 public:
  explicit SchemeConverter(Target target) : target_(target) {}

  int Convert(std::int32_t width, std::int32_t height, const std::uint8_t* plane0, std::int32_t stride0,
              const std::uint8_t* plane1, const std::uint8_t* plane2, std::int32_t chromaStride, std::int32_t scheme,
              std::uint8_t* target, std::int32_t targetStep) override {
    cv::Size chroma;
    if (!chromaSize(scheme, width, height, chroma)) return ConvertResult::UnknownScheme;
    const int channels = target_ == Target::Grey ? 1 : 3;
    if (width <= 0 || height <= 0 || !plane0 || !target || stride0 < width || targetStep < width * channels)
      return ConvertResult::BadArgument;
    // Chroma pointers and stride are checked only when they will be read, so grey work accepts
    // null planes.
    const bool needsChroma = target_ != Target::Grey && scheme != YuvScheme::Grey;
    if (needsChroma && (!plane1 || !plane2 || chromaStride < chroma.width)) return ConvertResult::BadArgument;

    const cv::Mat luma(height, width, CV_8UC1, const_cast<std::uint8_t*>(plane0), static_cast<size_t>(stride0));
    // This header has the exact size and type of each result below, so OpenCV writes straight into
    // the caller's buffer instead of allocating another.
    cv::Mat out(height, width, CV_8UC(channels), target, static_cast<size_t>(targetStep));
    if (target_ == Target::Grey) {
      luma.copyTo(out);
      return ConvertResult::Ok;
    }
    if (!needsChroma) {
      // Grey gives three equal channels, so this one code serves both BGR and RGB.
      cv::cvtColor(luma, out, cv::COLOR_GRAY2BGR);
      return ConvertResult::Ok;
    }
    const cv::Mat u(chroma, CV_8UC1, const_cast<std::uint8_t*>(plane1), static_cast<size_t>(chromaStride));
    const cv::Mat v(chroma, CV_8UC1, const_cast<std::uint8_t*>(plane2), static_cast<size_t>(chromaStride));
    cv::Mat ycrcb;
    // OpenCV expects Y, Cr, Cb, hence V goes before U; swapping them would exchange the red and
    // blue tints.
    cv::merge(std::vector<cv::Mat>{luma, upsample(v, width, height), upsample(u, width, height)}, ycrcb);
    cv::cvtColor(ycrcb, out, target_ == Target::Bgr ? cv::COLOR_YCrCb2BGR : cv::COLOR_YCrCb2RGB);
    return ConvertResult::Ok;
  }

 private:
  Target target_;
};

}  // namespace

IYUV2TargetSchemeConverter* CreateYUV2BGRConverter() { return new SchemeConverter(Target::Bgr); }
IYUV2TargetSchemeConverter* CreateYUV2RGBConverter() { return new SchemeConverter(Target::Rgb); }
IYUV2TargetSchemeConverter* CreateYUV2GrayConverter() { return new SchemeConverter(Target::Grey); }

}  // namespace Utils
}  // namespace ZktCv
