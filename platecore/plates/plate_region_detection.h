#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "inference/net_container.h"

namespace ZorvanNumbers {

// The detector input size for a region of a frame: the region scaled by 1/2.5, at least 65 x 65.
cv::Size plateRegionInputSize(const cv::Size& frameSize, const cv::Rect& region);

// Plate rectangles in frame pixels found by the "plate_detector" network in each region of an 8-bit
// grey frame, region by region. Overlapping regions may report the same plate twice.
std::vector<cv::Rect> detectPlatesInRegions(const cv::Mat& frame, const std::vector<cv::Rect>& regions,
                                            NetContainer<std::string>& net);

}  // namespace ZorvanNumbers
