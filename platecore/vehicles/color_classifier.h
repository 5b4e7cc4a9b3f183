#pragma once

// Body colour from the vehicle around a plate ("color_points") or in a vehicle rectangle ("color_crop").
// The caller holds the network's outer lock. A host image (not empty) takes the host path, otherwise the
// device image is used. Answers are labels of the colour network, "Unknown" when there is nothing to tell.

#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Colour of the vehicle in `rect`, a non-empty rectangle inside a colour frame.
std::string classifyColorOnRect(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                NetContainer<std::string>& net, const cv::Rect& rect);

// Colour of the vehicle carrying the plate with these normalised corners; "Unknown" for a grey frame.
std::string classifyColorOnQuadrangle(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                      NetContainer<std::string>& net, const std::vector<cv::Point2f>& corners);

}  // namespace ZorvanNumbers
