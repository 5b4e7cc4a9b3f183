#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "api/export.h"

namespace ZorvanNumbers {

// Grows the rectangle by `growth` around its centre: x - growth.width / 2, width + growth.width (likewise
// for y). The halves truncate toward zero, so an odd growth adds the extra pixel right or below; a negative
// growth shrinks.
PLATECORE_API cv::Rect inflateRect(const cv::Rect& rect, const cv::Size& growth);

// inflateRect, then intersected with (0, 0, imageSize); (0, 0, 0, 0) when nothing is left.
PLATECORE_API cv::Rect inflateRectClipped(const cv::Rect& rect, const cv::Size& growth, const cv::Size& imageSize);
PLATECORE_API cv::Rect inflateRectClipped(const cv::Rect& rect, const cv::Size& growth, const cv::Mat& image);

// cv::boundingRect of the points, each coordinate first held within 2^24 pixels of the origin (NaN as 0): a corner
// that a network put far out neither overflows int here nor in a later growth, and clipping the result
// to any frame gives what unbounded arithmetic would.
cv::Rect cornerBoundingRect(const std::vector<cv::Point2f>& corners);

// Merges, in passes until nothing changes, every pair of rectangles whose intersection has a positive
// area into their bounding box. Survivors keep their relative order, each where its earliest member stood.
PLATECORE_API void mergeOverlappingRects(std::vector<cv::Rect>& rects);

// Moves the rectangle inside the image (left/top edge first), then clips it to the image. The rectangle
// is changed in place and returned; both become (0, 0, 0, 0) when nothing is left.
PLATECORE_API cv::Rect fitRectInto(cv::Rect& rect, const cv::Mat& image);

}  // namespace ZorvanNumbers
