/*
 * Records a track's observations and judges from their flags whether the plate is inverse or lost.
 */
#include "plates/plate_track.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace ZorvanNumbers {

namespace {

std::atomic<int> trackCounter{0};

}  // namespace

PlateTrack::PlateTrack() : colour_(std::rand() % 255, std::rand() % 255, std::rand() % 255, 0), id_(++trackCounter) {}

void PlateTrack::addCandidate(const PlateCandidate& candidate, const cv::Mat& thumbnail) {
  candidates_.push_back(candidate);
  thumbnail_ = thumbnail;
}

bool PlateTrack::isMostlyInverse() const {
  long inverse = 0;
  for (const PlateCandidate& c : candidates_)
    if (c.inverse) ++inverse;
  // With 14 observations the limit is round(1.4) = 1, so two inverse ones are needed; with four it
  // is 0 and one is enough.
  return static_cast<double>(inverse) > std::round(0.1 * static_cast<double>(candidates_.size()));
}

bool PlateTrack::isStale() const { return !candidates_.empty() && candidates_.back().missedFrames > 10; }

}  // namespace ZorvanNumbers
