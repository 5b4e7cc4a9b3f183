#pragma once

// One followed vehicle of the vehicle tracker: its Kalman state, its template, its box histories
// (predicted states, measured boxes, boxes consolidated with matched detections), the detection passes
// in which it was matched, and its status after each pass.

#include "vehicles/box_kalman_filter.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZorvanNumbers {

struct TimedBox {
  cv::Rect2f box;
  std::uint64_t frameLabel = 0;
};

enum TrackStatus : std::int32_t {
  Tentative = 1,  // not yet matched in a later detection pass
  Confirmed = 2,
  Dropped = 3,   // ended and discarded
  Finished = 4,  // ended and handed on for output
};

// Intersection area over the area of the smallest rectangle enclosing both (not over the union).
float enclosingOverlap(const cv::Rect& a, const cv::Rect& b);

// Centre of a box: x in single precision, y in double precision stored as float.
cv::Point2f boxCentre(const cv::Rect2f& box);

class VehicleTrackState {
 public:
  VehicleTrackState(std::int32_t id, const BoxKalmanState& state, std::uint64_t frameLabel, const cv::Size& frameSize,
                    std::string label);

  void predict(BoxKalmanFilter& filter, std::uint64_t frameLabel, std::int32_t steps);
  // Corrects the filter with a box found by template matching or a plate move.
  void correct(const BoxKalmanFilter& filter, const cv::Rect2f& measured, std::uint64_t frameLabel);

  cv::Rect2f stateBox() const;
  // The last matched detection's shape at the current filter position.
  cv::Rect2f measuredBox() const;
  cv::Rect2f templateBox(float scale) const;
  float positionVariance() const;
  // outputHistory, then the frames measured since the last matched detection at their measured centre
  // with the last detection's size.
  std::vector<TimedBox> outputBoxes() const;
  bool lastHit() const;
  bool isFinished() const;

  void setMeasuredBox(const cv::Rect2f& box);
  // Fills outputHistory up to the newest measured box, interpolating the extents towards the detection.
  void consolidate(const cv::Rect& detection, const cv::Size& frameSize);
  void markHit();
  void markMissed();
  void finish();
  std::int32_t close();

  // Extents (left, top, right, bottom) of r2 about p2 then of r1 about p1, sides cut by the frame
  // border taking the larger extent of the two.
  static void borderCorrectedExtents(const cv::Rect& r1, cv::Point2f p1, const cv::Rect& r2, cv::Point2f p2,
                                     cv::Size frameSize, float extents[8]);

  std::int32_t id;
  std::string label;
  std::int32_t status = Tentative;
  bool movedByPlate = false;
  std::uint64_t lastPlateFrameLabel = 0;
  cv::Point2f templateOffset;
  cv::Mat templateImage;
  // Entries that no rule can read any more are left out: see compactStateHistory.
  std::vector<TimedBox> stateHistory;
  std::vector<TimedBox> measuredHistory;
  std::vector<TimedBox> outputHistory;
  std::vector<std::int32_t> plateTrackIds;
  std::unordered_set<std::uint64_t> plateFrameLabels;
  BoxKalmanState kalmanState;
  // The newest passes; older ones are only counted (foldedHits, foldedMisses).
  std::vector<bool> hitRecord;
  cv::Size frameSize;
  cv::Rect2f relativeBox;

 private:
  void updateStatus();
  void checkEnded();
  std::int32_t resolvedStatus() const;
  bool isStraight() const;
  int trailingMisses() const;
  // Folds all but the newest passes of hitRecord into the counts once it is long.
  void foldHitRecord();
  // A track that is predicted but not measured (a template too small to match) adds a state entry a frame.
  // The rules read the first and the newest entry, the newest one outside the frame's inset and, through
  // the history budget, the entries of frames with a measured or output box; the others are dropped once
  // the history has doubled since the last look.
  void compactStateHistory();

  std::size_t foldedHits = 0;
  std::size_t foldedMisses = 0;
  std::size_t stateCompactionAt = 0;  // set by the constructor
};

}  // namespace ZorvanNumbers
