#pragma once

// The mask of the regions in which a recogniser looks for plates.

#include <opencv2/core.hpp>

#include <vector>

namespace ZorvanNumbers {

// A polygon clipped to the rectangle [0, width] × [0, height] (Sutherland–Hodgman, in double, rounded
// to the nearest pixel). Points far outside, at any int, cost nothing more than points inside; a
// polygon wholly outside gives no points.
std::vector<cv::Point> clipToFrame(const std::vector<cv::Point>& polygon, const cv::Size& size);

// A CV_8UC1 mask of `size`: 1 inside any of the polygons, each clipped to the frame first, 0 elsewhere.
// Polygons of fewer than three points (before or after clipping) mark nothing. No polygons at all give a
// mask of ones: the whole frame.
cv::Mat regionMask(const cv::Size& size, const std::vector<std::vector<cv::Point>>& polygons);

}  // namespace ZorvanNumbers
