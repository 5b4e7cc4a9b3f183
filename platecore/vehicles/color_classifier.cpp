/*
 * Cuts the vehicle area out of a host or device image, has the colour network score it and hands
 * the scores to bestLabel, which both entry points share. The rectangle variant passes on the
 * pixels of the rectangle; the quadrangle variant works with a perspective transform to the
 * network's input size and a mask.
 */
#include "vehicles/color_classifier.h"

#include "api/color_list.h"
#include "vehicles/network_classification.h"
#include "vehicles/plate_crop.h"

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

std::string unknownColor() { return getColorList().front(); }

// The label of the best score; "Unknown" when the network named nothing.
std::string bestLabel(const ScoreList& sorted, const std::vector<std::string>& labels) {
  // Only the front is read, so the scores must come sorted best first; an index of 12 with 12
  // labels is already out of range.
  if (sorted.empty() || sorted.front().first < 0 || static_cast<std::size_t>(sorted.front().first) >= labels.size())
    return unknownColor();
  return labels[static_cast<std::size_t>(sorted.front().first)];
}

}  // namespace

std::string classifyColorOnRect(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                NetContainer<std::string>& net, const cv::Rect& rect) {
  ScoreList scores;
  if (!hostImage.empty()) {
    scores = classifyOnHost(net, hostImage(rect), true, kPixelScale);
  } else {
    DeviceCropArgs args;
    args.source = rect;
    scores = classifyOnDevice(net, deviceImage, DeviceCrop::ColorRect, args, true);
  }
  return bestLabel(scores, net.labels);
}

std::string classifyColorOnQuadrangle(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage,
                                      NetContainer<std::string>& net, const std::vector<cv::Point2f>& corners) {
  const cv::Size inputSize(kColorInputSide, kColorInputSide);
  ScoreList scores;
  if (!deviceImage.empty()) {
    if (deviceImage.channels() == 1) return unknownColor();
    DeviceCropArgs args;
    args.transform = plateCropTransform(kColorPlateTemplate, corners, inputSize, true);
    args.mask = colorPlateMask();
    scores = classifyOnDevice(net, deviceImage, DeviceCrop::ColorQuadrangle, args, true);
  } else {
    if (hostImage.channels() == 1) return unknownColor();
    // warpPerspective runs without WARP_INVERSE_MAP, so it needs the matrix from frame to input
    // and inverts it itself.
    const cv::Mat toInput = plateCropTransform(kColorPlateTemplate, corners, inputSize, false);
    cv::Mat crop;
    cv::warpPerspective(hostImage, crop, toInput, inputSize, cv::INTER_AREA, cv::BORDER_CONSTANT, cv::Scalar(0));
    // The view shares the crop's pixels, so the network sees a flat 1, 1, 1 there.
    crop(colorPlateMask()).setTo(cv::Scalar(1, 1, 1));
    scores = classifyOnHost(net, crop, true, kPixelScale);
  }
  return bestLabel(scores, net.labels);
}

}  // namespace ZorvanNumbers
