#include "image/frame_conversion.h"

#include "api/global_logger.h"
#include "image/gpu_image_buffer.h"

namespace ZorvanNumbers {

int frameColorToCVDepth(const FrameColor& color) {
  switch (color) {
    case FrameColor::GRAY:
      return CV_8UC1;
    case FrameColor::BGR:
      return CV_8UC3;
    case FrameColor::BGRA:
      return CV_8UC4;
    case FrameColor::YUV420:
      return CV_8UC1;
  }
  logAndThrow("FrameColor not supported in frameColorToCVDepth");
}

void frameToMat(const Frame& frame, cv::Mat& cpuImage, GpuImageBuffer& gpuImage,
                std::shared_ptr<HuaweiMat>& huaweiImage) {
  // Colours are compared unsigned, so negative values are refused too.
  const auto color = static_cast<std::uint32_t>(frame.color);
  switch (frame.device) {
    case FrameDevice::CPU:
      if (color > static_cast<std::uint32_t>(FrameColor::BGR)) logAndThrow("Unexpected color in CPU mode");
      cpuImage = cv::Mat(frame.height, frame.width, frameColorToCVDepth(frame.color), frame.data,
                         static_cast<std::size_t>(frame.step));
      break;
    case FrameDevice::GPU:
      if (color > static_cast<std::uint32_t>(FrameColor::BGRA)) logAndThrow("Unexpected color in GPU mode");
      // The host view's own checks of the geometry (pixels without an address, a row step shorter than a
      // row): the kernels would read past the frame. The header is never read through.
      static_cast<void>(cv::Mat(frame.height, frame.width, frameColorToCVDepth(frame.color), frame.data,
                                static_cast<std::size_t>(frame.step)));
      gpuImage = GpuImageBuffer(frame.height, frame.width, frameColorToCVDepth(frame.color), frame.data,
                                static_cast<std::size_t>(frame.step));
      break;
    case FrameDevice::HUAWEI: {
      if (frame.color != FrameColor::YUV420) logAndThrow("Unexpected color in Huawei mode");
      if (!huaweiImage) logAndThrow("Huawei image descriptor is empty");
      HuaweiMat& descriptor = *huaweiImage;
      const auto width = static_cast<std::uint32_t>(frame.width);
      const auto height = static_cast<std::uint32_t>(frame.height);
      descriptor.data = frame.data;
      descriptor.width = width;
      descriptor.height = height;
      descriptor.step = static_cast<std::uint32_t>(frame.step);
      descriptor.size = (width * height * 3u) >> 1;
      break;
    }
    default:
      logAndThrow("Unexpected device");
  }
  // A negative size holds no pixels either (its byte count would wrap around).
  if (frame.width <= 0 || frame.height <= 0) logAndThrow("Input image is empty");
}

}  // namespace ZorvanNumbers
