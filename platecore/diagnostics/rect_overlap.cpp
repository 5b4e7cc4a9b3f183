/*
 * Finds the area two pixel rectangles share; rectangles that merely touch along an edge give 0.
 */
#include "diagnostics/rect_overlap.h"

#include <algorithm>

namespace ZorvanNumbers {

std::int64_t intersectionArea(const cv::Rect& a, const cv::Rect& b) {
  const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (w <= 0 || h <= 0) return 0;
  // Widened before multiplying, so the product is taken in 64 bits.
  return static_cast<std::int64_t>(w) * h;
}

}  // namespace ZorvanNumbers
