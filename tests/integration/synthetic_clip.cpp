/*
 * Writes flat frames through OpenCV, each colour computed from the frame's index alone.
 */
#include "synthetic_clip.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace HostIntegration {

bool WriteClip(const std::string& path, const ClipSpec& spec) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), spec.fps,
                         cv::Size(spec.width, spec.height));
  if (!writer.isOpened()) {
    return false;
  }
  for (int i = 0; i < spec.frames; ++i) {
    cv::Mat frame(spec.height, spec.width, CV_8UC3, ClipColour(i));
    writer.write(frame);
  }
  return true;
}

cv::Scalar ClipColour(int frame) {
  // The remainders keep each channel within 0 to 255: frame 6 gives 20 + 22, 60 + 66, 200 - 138.
  return {20.0 + (frame * 37) % 200, 60.0 + (frame * 11) % 120, 200.0 - (frame * 23) % 150};
}

}  // namespace HostIntegration
