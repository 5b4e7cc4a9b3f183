#pragma once

// Pairs detections with tracks by a minimum-cost assignment over 1 - enclosing overlap; pairs of
// different labels and pairs above the cost limit are kept out of the result.

#include "vehicles/car_detector.h"
#include "vehicles/vehicle_track_state.h"

#include <opencv2/core.hpp>

#include <unordered_set>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

struct AssociationResult {
  std::vector<std::pair<int, int>> matches;  // (track index, detection index), ascending track index
  std::unordered_set<int> unmatchedTracks;
  std::unordered_set<int> unmatchedDetections;
};

// Enclosing overlap of `box` with each of `boxes`.
std::vector<float> overlapRatios(cv::Rect box, const std::vector<cv::Rect>& boxes);

// CV_32F matrix of 1 - overlap, one row per row box and one column per column box. A pair of two empty
// boxes, whose overlap is undefined, costs 1.
cv::Mat overlapCostMatrix(const std::vector<cv::Rect>& rowBoxes, const std::vector<cv::Rect>& columnBoxes);

// Each track's measuredBox, clipped to the frame and rounded, against the detection rectangles.
AssociationResult associateDetections(const std::vector<VehicleTrackState>& tracks,
                                      const std::vector<CarDetection>& detections, float maxCost, cv::Size frameSize);

}  // namespace ZorvanNumbers
