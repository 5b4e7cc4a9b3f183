#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ZorvanNumbers {

// Finds the parts of a frame that changed.
class MotionDetector {
 public:
  virtual ~MotionDetector();

  // Clears `regions` and fills it with the changed areas of `frame`, in frame pixels.
  // `frame` is a continuous 8-bit one-channel image.
  virtual std::vector<cv::Rect>& detect(std::vector<cv::Rect>& regions, const cv::Mat& frame) = 0;
};

}  // namespace ZorvanNumbers
