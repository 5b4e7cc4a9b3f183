#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ZorvanNumbers {

// Tells whether a frame repeats the previous one by comparing a 12 x 12 grid of sampled bytes.
// Not thread-safe.
class FrameComparator {
 public:
  static constexpr int kGridSize = 12;

  FrameComparator();

  // Samples the frame; true when the sample equals that of the previous call (all zero before the first).
  bool isSameAsPrevious(const cv::Mat& frame);

  // Writes the frame's sample into the current sample: the grey value of each grid point, or for a
  // three-channel frame the sum of its bytes modulo 256. Other channel counts are logged and thrown.
  void sample(const cv::Mat& frame);

  const std::vector<std::uint8_t>& previousSample() const { return previousSample_; }

 private:
  std::vector<std::uint8_t> previousSample_;
  std::vector<std::uint8_t> currentSample_;
};

}  // namespace ZorvanNumbers
