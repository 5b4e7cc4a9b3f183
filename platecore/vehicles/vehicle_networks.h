#pragma once

// The networks of an inference engine that the vehicle attribute recogniser works with. The engine owns
// them; the recogniser keeps the engine alive while it holds these references.

#include "api/vehicle_info.h"
#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ZorvanNumbers {

// Locates a plate's four corners (frame pixels, top-left first) inside a rectangle of the frame, from the
// host image when it is not empty, otherwise from the device image.
using PlateCornerLocator = std::function<std::vector<cv::Point2f>(
    const cv::Mat& hostImage, const GpuImageBuffer& deviceImage, const cv::Rect& rect)>;

struct VehicleNetworks {
  NetContainer<VehicleInfo>* brandModelPoints = nullptr;  // "brand_model_points"
  NetContainer<VehicleInfo>* brandModelCrop = nullptr;    // "brand_model_crop"
  NetContainer<std::string>* colorPoints = nullptr;       // "color_points"
  NetContainer<std::string>* colorCrop = nullptr;         // "color_crop"
  NetContainer<std::string>* headlights = nullptr;        // "headlights"
  PlateCornerLocator locateCorners;                       // the corner network; empty when there is none
};

}  // namespace ZorvanNumbers
