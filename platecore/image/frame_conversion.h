#pragma once

// Views of a caller's frame: a cv::Mat header for host memory, a wrapping GpuImageBuffer
// for CUDA device memory, a HuaweiMat descriptor for a Huawei accelerator's memory.
// No pixel is copied or converted; the frame's memory stays the caller's and must
// outlive the view.

#include "api/frame.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>

namespace ZorvanNumbers {

class GpuImageBuffer;

// Descriptor of a frame in a Huawei accelerator's memory. Plain data, zero when
// value-initialised; `data` is not owned.
class HuaweiMat {
 public:
  void* data = nullptr;
  std::uint32_t size = 0;  // bytes of the planar 4:2:0 image: width * height * 3 / 2
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t step = 0;  // bytes per row (low 32 bits of the frame's step)
};

// OpenCV element type of a frame colour: CV_8UC1 for GRAY and YUV420, CV_8UC3 for BGR,
// CV_8UC4 for BGRA. Other values are logged and thrown
// ("FrameColor not supported in frameColorToCVDepth").
int frameColorToCVDepth(const FrameColor& color);

// Fills the one output that matches the frame's device and leaves the other two alone:
//   CPU (GRAY, BGR)        -> cpuImage, a header over the frame's pixels
//   GPU (GRAY, BGR, BGRA)  -> gpuImage, a wrapping (non-owning) device image
//   HUAWEI (YUV420)        -> the descriptor huaweiImage points to (it must hold one)
// A step of 0 means packed rows. Errors are logged at level 0 and thrown as
// std::runtime_error: "Unexpected color in CPU mode", "Unexpected color in GPU mode",
// "Unexpected color in Huawei mode", "Unexpected device", "Huawei image descriptor is
// empty", and "Input image is empty" for a frame of width or height 0 or below (tested
// after the view was made). A host or device frame that OpenCV's matrix header refuses
// (no data address, a step shorter than a row) gets OpenCV's exception.
void frameToMat(const Frame& frame, cv::Mat& cpuImage, GpuImageBuffer& gpuImage,
                std::shared_ptr<HuaweiMat>& huaweiImage);

}  // namespace ZorvanNumbers
