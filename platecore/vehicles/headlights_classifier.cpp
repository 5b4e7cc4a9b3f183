/*
 * Cuts a square RGB crop around a plate, runs the network on it and turns its first two scores
 * into a status code. The host and device paths differ only in how the crop is made and meet again
 * at the score list. The scores are requested unsorted, because the decision reads them by output
 * position.
 */
#include "vehicles/headlights_classifier.h"

#include "vehicles/network_classification.h"
#include "vehicles/plate_crop.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ZorvanNumbers {

// Only the difference of the scores counts. Equal scores give p = 0.5, which is not above 0.5, so
// the answer is undecided; score1 three below score0 gives p of about 0.047 and status 2.
int headlightsStatus(float score0, float score1) {
  const float e0 = std::exp(score0);
  const float e1 = std::exp(score1);
  const float p = e1 / (e0 + e1);
  if (static_cast<double>(p) > 0.5) return 1;
  if (static_cast<double>(p) < 0.05) return 2;
  return kHeadlightsUndecided;
}

int classifyHeadlights(const cv::Mat& hostImage, const GpuImageBuffer& deviceImage, NetContainer<std::string>& net,
                       const std::vector<cv::Point2f>& corners) {
  const cv::Size inputSize(kHeadlightsInputSide, kHeadlightsInputSide);
  ScoreList scores;
  if (!hostImage.empty()) {
    // Built from frame to input, because warpPerspective inverts the matrix itself.
    const cv::Mat toInput = plateCropTransform(kHeadlightsPlateTemplate, corners, inputSize, false);
    cv::Mat crop;
    cv::warpPerspective(hostImage, crop, toInput, inputSize, cv::INTER_AREA, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::cvtColor(crop, crop, crop.channels() > 1 ? cv::COLOR_BGR2RGB : cv::COLOR_GRAY2RGB);
    scores = classifyOnHost(net, crop, false, kPixelScale);
  } else {
    DeviceCropArgs args;
    args.transform = plateCropTransform(kHeadlightsPlateTemplate, corners, inputSize, true);
    scores = classifyOnDevice(net, deviceImage, DeviceCrop::Headlights, args, false);
  }
  if (scores.size() < 2) return kHeadlightsUndecided;
  return headlightsStatus(scores[0].second, scores[1].second);
}

}  // namespace ZorvanNumbers
