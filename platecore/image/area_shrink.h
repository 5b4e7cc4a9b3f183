#pragma once

#include <opencv2/core.hpp>

namespace ZorvanNumbers {

// cv::resize(grey, out, size, 0, 0, cv::INTER_AREA), byte for byte, for a one-channel 8-bit image made
// smaller on both sides by a ratio that is not whole on both: OpenCV's own weights and float sums in its
// order, with each source row weighed across once instead of once per output row it falls in. Any other
// image or size goes to cv::resize.
void shrinkArea(const cv::Mat& grey, cv::Size size, cv::Mat& out);

}  // namespace ZorvanNumbers
