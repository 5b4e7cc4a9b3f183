/*
 * Runs the grey kernel from one device image into another; `code` alone selects three- or
 * four-byte source pixels, so it must match this image's type.
 */
#include "image/gpu_image_buffer.h"
#include "image/image_launchers.h"
#include "image/image_views.h"

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

void GpuImageBuffer::toGrayGpu(GpuImageBuffer& destination, int code) const {
  if (code != cv::COLOR_BGRA2GRAY && code != cv::COLOR_BGR2GRAY) return;
  // Must precede the view, since create may replace the address and step.
  destination.create(size(), CV_8UC1);
  const auto grey = kernelView<uchar1>(destination);
  if (code == cv::COLOR_BGRA2GRAY) {
    gpu::launch_to_gray(kernelView<uchar4>(*this), grey);
  } else {
    gpu::launch_to_gray(kernelView<uchar3>(*this), grey);
  }
}

}  // namespace ZorvanNumbers
