#include "synthetic_clip.h"

#include <opencv2/videoio.hpp>

namespace HostIntegration {

bool WriteClip(const std::string& path, const ClipSpec& spec) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), spec.fps,
                         cv::Size(spec.width, spec.height));
  if (!writer.isOpened()) {
    return false;
  }
  for (int i = 0; i < spec.frames; ++i) {
    const cv::Scalar colour(20 + (i * 37) % 200, 60 + (i * 11) % 120, 200 - (i * 23) % 150);
    cv::Mat frame(spec.height, spec.width, CV_8UC3, colour);
    writer.write(frame);
  }
  return true;
}

std::vector<cv::Mat> ReadClip(const std::string& path) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture capture(path);
  cv::Mat frame;
  while (capture.read(frame)) {
    frames.push_back(frame.clone());
  }
  return frames;
}

}  // namespace HostIntegration
