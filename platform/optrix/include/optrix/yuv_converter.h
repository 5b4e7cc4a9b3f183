#pragma once

#include <cstdint>

namespace ZktCv {
namespace Utils {

// Chroma layouts understood by IYUV2TargetSchemeConverter::Convert.
namespace YuvScheme {
constexpr int Yuv420 = 0;  // chroma planes of half width and half height
constexpr int Yuv422 = 2;  // chroma planes of half width and full height
constexpr int Yuv444 = 3;  // chroma planes of full size
constexpr int Grey = 4;    // luma only; chroma planes are not read
}  // namespace YuvScheme

// Converts a planar YUV image (one luma plane, two chroma planes sharing one stride) into packed
// 8-bit pixels of the converter's target format.
class IYUV2TargetSchemeConverter {
 public:
  virtual ~IYUV2TargetSchemeConverter() = default;

  // Fills `height` rows of `width` pixels at `target`, rows `targetStep` bytes apart.
  // Answers 0 on success; a non-zero code for an unknown scheme, a null plane, a size or stride
  // that cannot describe the image. The target is left untouched on failure.
  virtual int Convert(std::int32_t width, std::int32_t height, const std::uint8_t* plane0, std::int32_t stride0,
                      const std::uint8_t* plane1, const std::uint8_t* plane2, std::int32_t chromaStride,
                      std::int32_t scheme, std::uint8_t* target, std::int32_t targetStep) = 0;
};

// Result codes of Convert.
namespace ConvertResult {
constexpr int Ok = 0;
constexpr int BadArgument = 1;
constexpr int UnknownScheme = 2;
}  // namespace ConvertResult

// The caller owns the converter and deletes it.
IYUV2TargetSchemeConverter* CreateYUV2BGRConverter();   // three bytes per pixel, blue first
IYUV2TargetSchemeConverter* CreateYUV2RGBConverter();   // three bytes per pixel, red first
IYUV2TargetSchemeConverter* CreateYUV2GrayConverter();  // one byte per pixel, the luma

}  // namespace Utils
}  // namespace ZktCv
