/*
 * Integer pixel arithmetic for growing, clipping, merging and shifting boxes. The clipped variants
 * and fitRectInto end in clipTo, so what they return lies inside the image or is all zero.
 * inflateRect and mergeOverlappingRects know no image, so their boxes may reach outside it.
 */
#include "api/rect_utils.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

namespace {

// Works on edges: x -5 and width 20 in an image 100 wide give x0 = 0 and w = min(100, 15) - 0 =
// 15. A box wholly outside, or one shrunk to a negative width, ends with w <= 0.
cv::Rect clipTo(const cv::Rect& r, int imageWidth, int imageHeight) {
  const int x0 = std::max(r.x, 0);
  const int w = std::min(imageWidth, r.x + r.width) - x0;
  if (w <= 0) return cv::Rect(0, 0, 0, 0);
  const int y0 = std::max(r.y, 0);
  const int h = std::min(imageHeight, r.y + r.height) - y0;
  if (h <= 0) return cv::Rect(0, 0, 0, 0);
  return cv::Rect(x0, y0, w, h);
}

bool overlaps(const cv::Rect& a, const cv::Rect& b) { return (a & b).area() > 0; }

constexpr float kCornerReach = 16777216.0f;  // 2^24

}  // namespace

cv::Rect cornerBoundingRect(const std::vector<cv::Point2f>& corners) {
  std::vector<cv::Point2f> held(corners);
  for (cv::Point2f& p : held) {
    // NaN fails every comparison, so std::clamp would let it through; hence the separate test.
    p.x = std::isnan(p.x) ? 0.0f : std::clamp(p.x, -kCornerReach, kCornerReach);
    p.y = std::isnan(p.y) ? 0.0f : std::clamp(p.y, -kCornerReach, kCornerReach);
  }
  return cv::boundingRect(held);
}

cv::Rect inflateRect(const cv::Rect& rect, const cv::Size& growth) {
  return cv::Rect(rect.x - growth.width / 2, rect.y - growth.height / 2, rect.width + growth.width,
                  rect.height + growth.height);
}

cv::Rect inflateRectClipped(const cv::Rect& rect, const cv::Size& growth, const cv::Size& imageSize) {
  return clipTo(inflateRect(rect, growth), imageSize.width, imageSize.height);
}

cv::Rect inflateRectClipped(const cv::Rect& rect, const cv::Size& growth, const cv::Mat& image) {
  return clipTo(inflateRect(rect, growth), image.cols, image.rows);
}

void mergeOverlappingRects(std::vector<cv::Rect>& rects) {
  bool merged = true;
  // A grown box is compared only with later ones, so another pass tests it against the earlier
  // ones. Each merge removes a box, so the loop ends.
  while (merged && rects.size() > 1) {
    merged = false;
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
      std::size_t j = i + 1;
      while (j < rects.size()) {
        if (overlaps(rects[i], rects[j])) {
          rects[i] |= rects[j];
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          // Box i has grown, so those already passed may now overlap it: with spans 0-10, 18-28
          // and 8-20, taking in the third gives 0-20, which meets the second.
          j = i + 1;
        } else {
          ++j;
        }
      }
    }
  }
}

cv::Rect fitRectInto(cv::Rect& rect, const cv::Mat& image) {
  if (rect.x < 0) {
    rect.x = 0;
  } else if (rect.x + rect.width > image.cols) {
    // A box wider than the image gets a negative x here (100 - 120 = -20), which clipTo then trims
    // to the full width.
    rect.x = image.cols - rect.width;
  }
  if (rect.y < 0) {
    rect.y = 0;
  } else if (rect.y + rect.height > image.rows) {
    rect.y = image.rows - rect.height;
  }
  rect = clipTo(rect, image.cols, image.rows);
  return rect;
}

}  // namespace ZorvanNumbers
