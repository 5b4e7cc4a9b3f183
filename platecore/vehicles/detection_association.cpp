/*
 * Pairs tracks with the detections of one frame by box overlap. overlapCostMatrix turns each ratio
 * into a cost, associateDetections caps the costs of pairs that may not match, the solver picks a
 * pairing, and a last check throws out capped pairs. Indices into the two input lists link all the
 * steps, so rows and columns must keep the input order.
 */
#include "vehicles/detection_association.h"

#include "vehicles/assignment_solver.h"

#include <algorithm>
#include <cmath>

namespace ZorvanNumbers {

std::vector<float> overlapRatios(cv::Rect box, const std::vector<cv::Rect>& boxes) {
  std::vector<float> ratios;
  ratios.reserve(boxes.size());
  for (const cv::Rect& other : boxes) ratios.push_back(enclosingOverlap(box, other));
  return ratios;
}

cv::Mat overlapCostMatrix(const std::vector<cv::Rect>& rowBoxes, const std::vector<cv::Rect>& columnBoxes) {
  cv::Mat cost(static_cast<int>(rowBoxes.size()), static_cast<int>(columnBoxes.size()), CV_32F);
  for (int i = 0; i < cost.rows; ++i) {
    const std::vector<float> ratios = overlapRatios(rowBoxes[static_cast<std::size_t>(i)], columnBoxes);
    for (int k = 0; k < cost.cols; ++k) {
      const float overlap = ratios[static_cast<std::size_t>(k)];
      // An overlap of 0.7 costs 0.3; a non-finite ratio counts as no overlap.
      cost.at<float>(i, k) = std::isfinite(overlap) ? 1.0f - overlap : 1.0f;
    }
  }
  return cost;
}

AssociationResult associateDetections(const std::vector<VehicleTrackState>& tracks,
                                      const std::vector<CarDetection>& detections, float maxCost, cv::Size frameSize) {
  const float W = static_cast<float>(frameSize.width);
  const float H = static_cast<float>(frameSize.height);
  std::vector<cv::Rect> trackBoxes;
  for (const VehicleTrackState& track : tracks) {
    const cv::Rect2f c = track.measuredBox();
    const float x = std::max(c.x, 0.0f);
    const float y = std::max(c.y, 0.0f);
    // Measured from the clipped x, so a box starting at -10 with width 50 becomes one at 0 with
    // width 40.
    const float w = std::min(W, c.x + c.width) - x;
    const float h = std::min(H, c.y + c.height) - y;
    // A box wholly outside the frame becomes empty rather than being skipped, which keeps row i on
    // track i.
    trackBoxes.emplace_back(w <= 0 || h <= 0 ? cv::Rect2f(0, 0, 0, 0) : cv::Rect2f(x, y, w, h));
  }
  std::vector<cv::Rect> detectionBoxes;
  detectionBoxes.reserve(detections.size());
  for (const CarDetection& detection : detections) detectionBoxes.push_back(detection.rect);

  cv::Mat cost = overlapCostMatrix(trackBoxes, detectionBoxes);
  // Just above the limit: rejected pairs all cost the solver the same and still fail the final
  // test.
  const float gated = maxCost + 0.00001f;
  for (int i = 0; i < cost.rows; ++i) {
    for (int k = 0; k < cost.cols; ++k) {
      float& value = cost.at<float>(i, k);
      // A non-finite cost counts as the worst one.
      if (!(value <= maxCost)) value = gated;
      if (tracks[static_cast<std::size_t>(i)].label != detections[static_cast<std::size_t>(k)].label) value = gated;
    }
  }
  std::vector<int> assignment;
  AssignmentSolver().solve(cost, assignment);

  AssociationResult result;
  for (int i = 0; i < static_cast<int>(tracks.size()); ++i) result.unmatchedTracks.insert(i);
  for (int k = 0; k < static_cast<int>(detections.size()); ++k) result.unmatchedDetections.insert(k);
  for (int i = 0; i < static_cast<int>(assignment.size()); ++i) {
    const int k = assignment[static_cast<std::size_t>(i)];
    // The solver may still pick a gated cell; such a pair, like a negative index, leaves the
    // unmatched sets as they are.
    if (k >= 0 && cost.at<float>(i, k) <= maxCost) {
      result.unmatchedTracks.erase(i);
      result.unmatchedDetections.erase(k);
      result.matches.emplace_back(i, k);
    }
  }
  return result;
}

}  // namespace ZorvanNumbers
