#pragma once

#include <cstdint>

#include <opencv2/core/types.hpp>

namespace ZorvanNumbers {

// Area of the intersection of two rectangles; 0 unless its width and height are both positive.
std::int64_t intersectionArea(const cv::Rect& a, const cv::Rect& b);

}  // namespace ZorvanNumbers
