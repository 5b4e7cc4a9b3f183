#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "plates/plate_candidate.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

// One followed plate: its observations in arrival order, a process-wide id and
// the tracking thumbnail of its newest observation.
class PlateTrack {
 public:
  // No observations, a random display colour, the next process-wide id.
  PlateTrack();

  // Appends a copy of the observation (images shared) and makes `thumbnail`
  // the track's thumbnail.
  void addCandidate(const PlateCandidate& candidate, const cv::Mat& thumbnail);

  PlateCandidate& lastCandidate() { return candidates_.back(); }
  const PlateCandidate& lastCandidate() const { return candidates_.back(); }
  PlateCandidate copyLastCandidate() const { return candidates_.back(); }
  std::vector<PlateCandidate>& candidates() { return candidates_; }
  const std::vector<PlateCandidate>& candidates() const { return candidates_; }
  int id() const { return id_; }
  cv::Mat thumbnail() const { return thumbnail_; }
  const cv::Scalar& colour() const { return colour_; }

  // More than a tenth of the observations (rounded half away from zero) are inverse.
  bool isMostlyInverse() const;
  // The newest observation has missed more than 10 frames.
  bool isStale() const;
  bool hasMoreCandidatesThan(int n) const { return static_cast<long>(candidates_.size()) > n; }

  // How well a plate of the current frame continues this track, 0 (no match)
  // to 1. `searchArea` (four points, or empty for no restriction) is where the
  // motion map expects the plate.
  float matchScore(const RecognizedPlate& plate, const std::vector<cv::Point2f>& searchArea) const;

  // Parts of the match score.
  int bestRecentCandidate() const;
  float textSimilarity(const PlateCandidate& plate) const;
  float confidenceFloor(const PlateCandidate& plate) const;
  float plateScale() const;
  float sizeSimilarity(const PlateCandidate& plate) const;
  float appearanceSimilarity(const cv::Mat& plateThumbnail) const;

 private:
  std::vector<PlateCandidate> candidates_;
  cv::Scalar colour_;
  int id_;
  cv::Mat thumbnail_;
};

}  // namespace ZorvanNumbers
