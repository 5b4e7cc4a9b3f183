/*
 * Prepares a grey network input from the area around a plate or from a vehicle rectangle, runs the
 * classifier and turns its scores into candidates. Both entry points have a host path that builds
 * the crop with OpenCV and a device path that only passes the geometry to classifyOnDevice. The
 * two paths take that geometry from the same helpers, so a change to the host crop needs its
 * counterpart on the device.
 */
#include "vehicles/brand_model_classifier.h"

#include "vehicles/candidate_selection.h"
#include "vehicles/network_classification.h"
#include "vehicles/plate_crop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ZorvanNumbers {

cv::Rect brandModelPlacement(const cv::Size& rectSize) {
  const float side = static_cast<float>(kBrandModelCanvasSide);
  const float w = static_cast<float>(rectSize.width);
  const float h = static_cast<float>(rectSize.height);
  // The smaller ratio makes both sides fit: 384 x 192 gives min(0.5, 1) = 0.5, hence 192 x 96
  // placed at (0, 48).
  const float s = (w <= side && h <= side) ? 1.0f : std::min(side / w, side / h);
  const float scaledWidth = s * w;
  const float scaledHeight = s * h;
  // A sliver of a rectangle keeps at least one pixel across.
  const int width = std::max(1, static_cast<int>(scaledWidth));
  const int height = std::max(1, static_cast<int>(scaledHeight));
  return {(kBrandModelCanvasSide - width) / 2, (kBrandModelCanvasSide - height) / 2, width, height};
}

std::vector<VehicleCandidate> classifyBrandModelOnQuadrangle(const cv::Mat& hostImage,
                                                             const GpuImageBuffer& deviceImage,
                                                             NetContainer<VehicleInfo>& net,
                                                             const std::vector<cv::Point2f>& corners) {
  const cv::Size inputSize(net.params.width, net.params.height);
  const cv::Rect mask = brandModelPlateMask(inputSize);
  ScoreList scores;
  if (!hostImage.empty()) {
    const cv::Mat toInput = plateCropTransform(kBrandModelPlateTemplate, corners, inputSize, false);
    cv::Mat crop;
    // Without WARP_INVERSE_MAP, warpPerspective expects the matrix from image to input. Parts
    // outside the image become black.
    cv::warpPerspective(hostImage, crop, toInput, inputSize, cv::INTER_AREA, cv::BORDER_CONSTANT, cv::Scalar(0));
    if (crop.channels() == 3) cv::cvtColor(crop, crop, cv::COLOR_BGR2GRAY);
    // Blanks the plate area to a constant, so its characters don't reach the network. The
    // intersection keeps the region inside the crop, as OpenCV throws on one that sticks out.
    crop(mask & cv::Rect(cv::Point(0, 0), crop.size())).setTo(cv::Scalar::all(1));
    scores = classifyOnHost(net, crop, true, kPixelScale);
  } else {
    DeviceCropArgs args;
    args.transform = plateCropTransform(kBrandModelPlateTemplate, corners, inputSize, true);
    args.mask = mask;
    scores = classifyOnDevice(net, deviceImage, DeviceCrop::BrandModelQuadrangle, args, true);
  }
  return selectVehicleCandidates(scores, net.labels);
}

std::vector<VehicleCandidate> classifyBrandModelOnRect(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                                       NetContainer<VehicleInfo>& net, const cv::Rect& rect) {
  const cv::Rect placement = brandModelPlacement(rect.size());
  ScoreList scores;
  if (!hostImage.empty()) {
    // hostImage(rect) is only a view of the frame; the clone gives the following in-place steps a
    // buffer of their own.
    cv::Mat vehicle = hostImage(rect).clone();
    if (vehicle.channels() == 3) cv::cvtColor(vehicle, vehicle, cv::COLOR_BGR2GRAY);
    cv::resize(vehicle, vehicle, placement.size(), 0, 0, cv::INTER_AREA);
    cv::Mat canvas(kBrandModelCanvasSide, kBrandModelCanvasSide, CV_8UC1, cv::Scalar(0));
    // The vehicle must match the canvas region in size and type to land in it, hence the grey
    // conversion and the resize to placement.size() beforehand.
    vehicle.copyTo(canvas(placement));
    cv::resize(canvas, canvas, cv::Size(net.params.width, net.params.height), 0, 0, cv::INTER_AREA);
    scores = classifyOnHost(net, canvas, false, kPixelScale);
  } else {
    DeviceCropArgs args;
    args.source = rect;
    args.placement = placement;
    scores = classifyOnDevice(net, deviceImage, DeviceCrop::BrandModelRect, args, false);
  }
  return selectVehicleCandidates(scores, net.labels);
}

}  // namespace ZorvanNumbers
