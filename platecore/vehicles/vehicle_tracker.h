#pragma once

// Multi-object vehicle tracker: moves every track with one shared Kalman model and re-finds it by
// template matching on a downscaled work image every frame; on detection frames associates detections
// with tracks, refreshes matched tracks, starts tracks for unmatched detections and counts misses.
// Publishes every consolidated box into the box history it shares with its owner; hands finished
// tracks on through takeFinishedTracks. No locks: one caller at a time.

#include "vehicles/box_kalman_filter.h"
#include "vehicles/car_detector.h"
#include "vehicles/detection_association.h"
#include "vehicles/vehicle_track_state.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZorvanNumbers {

// Frame label -> (track id -> box of that track in that frame).
using BoxHistory = std::unordered_map<std::uint64_t, std::unordered_map<std::int32_t, cv::Rect2f>>;

class VehicleTracker {
 public:
  VehicleTracker(std::shared_ptr<BoxHistory> boxHistory, cv::Size workSizeLimit, float minOverlap);

  // One detection update; the detections are clipped to the frame in place.
  void update(const cv::Mat& frame, std::vector<CarDetection>& detections, std::uint64_t frameLabel);
  // Prediction and re-identification of the listed tracks ({-1}: all), then the removal pass. Does
  // nothing before the first update.
  void step(const cv::Mat& frame, std::uint64_t frameLabel, std::vector<int> trackIndices);
  // Moves one of `tracks` by the motion of its plate to frame `frameLabel`.
  void applyPlateMotion(const cv::Mat& frame, VehicleTrackState& track, const cv::Point2f& plateShift,
                        const cv::Rect2f& expectedBox, std::uint64_t frameLabel);
  // The tracks finished since the batch was last taken.
  std::vector<VehicleTrackState>& takeFinishedTracks();
  // Takes ended tracks out of `tracks`: finished ones to the finished batch, dropped ones with their
  // published boxes withdrawn.
  void removeEndedTracks();
  AssociationResult associate(const std::vector<CarDetection>& detections, float maxCost, cv::Size frameSize) const;
  cv::Mat drawDebug(const cv::Mat& image, const std::unordered_map<int, cv::Point>& platePoints) const;

  std::vector<VehicleTrackState> tracks;

 private:
  void predictTracks(const cv::Mat& frame, std::uint64_t frameLabel, int steps, const std::vector<int>& indices);
  void reidentify(const cv::Mat& frame, std::uint64_t frameLabel, const std::vector<int>& indices);
  void createTrack(const cv::Mat& frame, const cv::Rect& box, std::uint64_t frameLabel, std::string label);
  void makeWorkImage(const cv::Mat& frame, cv::Mat& out) const;
  void publish(const VehicleTrackState& track, std::size_t fromIndex);

  std::int32_t nextTrackId = 1;
  float minOverlap;
  cv::Size workSizeLimit;
  cv::Size workSize;
  float workScale = -1.0f;
  cv::Size borderInset{-30, -30};
  std::vector<VehicleTrackState> finishedTracks;
  bool finishedTaken = false;
  BoxKalmanFilter motionModel{1.0f, 30.0f, 20.0f, 15.0f, 0.9f};
  std::shared_ptr<BoxHistory> boxHistory;
};

}  // namespace ZorvanNumbers
