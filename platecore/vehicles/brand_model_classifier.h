#pragma once

// Make and model from the vehicle around a plate ("brand_model_points") or in a vehicle rectangle
// ("brand_model_crop"). The caller holds the network's outer lock. A host image (not empty) takes the host
// path, otherwise the device image is used.

#include "api/vehicle_info.h"
#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <vector>

namespace ZorvanNumbers {

// Side of the square canvas a vehicle rectangle is letterboxed into.
constexpr int kBrandModelCanvasSide = 192;

// Where a vehicle rectangle of `rectSize` goes in the canvas: scaled down (never up) to fit, centred.
cv::Rect brandModelPlacement(const cv::Size& rectSize);

// Candidates for the vehicle carrying the plate with these normalised corners (four, top-left first).
std::vector<VehicleCandidate> classifyBrandModelOnQuadrangle(const cv::Mat& hostImage,
                                                             const GpuImageBuffer& deviceImage,
                                                             NetContainer<VehicleInfo>& net,
                                                             const std::vector<cv::Point2f>& corners);

// Candidates for the vehicle in `rect`, a non-empty rectangle inside the frame.
std::vector<VehicleCandidate> classifyBrandModelOnRect(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                                       NetContainer<VehicleInfo>& net, const cv::Rect& rect);

}  // namespace ZorvanNumbers
