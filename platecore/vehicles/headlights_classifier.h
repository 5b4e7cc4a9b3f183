#pragma once

// Headlights state of the vehicle carrying a plate ("headlights"). The caller holds the network's outer
// lock. A host image (not empty) takes the host path, otherwise the device image is used.

#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Headlights status: 0 undecided (and no answer), 1 and 2 the two decided states.
constexpr int kHeadlightsUndecided = 0;

// Status from the two network scores: with p the softmax share of score 1 ("neg"), 1 when p > 0.5,
// 2 when p < 0.05, otherwise 0.
int headlightsStatus(float score0, float score1);

// Status for the plate with these normalised corners; 0 when the network gives fewer than two scores.
int classifyHeadlights(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage, NetContainer<std::string>& net,
                       const std::vector<cv::Point2f>& corners);

}  // namespace ZorvanNumbers
