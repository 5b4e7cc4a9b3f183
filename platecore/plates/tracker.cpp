/*
 * Links the plates read in successive frames into tracks and sorts ended tracks into results and
 * refusals. For each frame, update ages the open tracks, collects possible track and plate pairs,
 * and assigns them from the best score down. finalizeStaleTracks then moves closed tracks either
 * to the finished results, also teaching the motion map their path, or to the rejected list, which
 * getMovedTracks searches again. finalizeAllTracks ends the whole session and clears the open
 * tracks, the recent texts and the learned motion.
 */
#include "plates/tracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "api/rect_utils.h"
#include "diagnostics/datasets_saver.h"
#include "plates/dataset_observation.h"

namespace ZorvanNumbers {

namespace {

constexpr size_t kMinTextForTextMatch = 5;
constexpr size_t kMinTextForNewTrack = 4;
// Bounds the rejected list for an owner that takes results but does not ask for moved tracks.
constexpr int kMaxTakesBeforeForgetting = 100;
constexpr int kMinCandidatesToFinish = 1;

// One possible assignment of a plate of the current frame to an open track.
struct TrackPlatePair {
  float score;
  size_t plate;
  size_t track;
};

int roundHalfEven(float v) {
  // A non-finite value becomes 0 and large ones are held at 1e9 in size, because converting a
  // float outside the int range is undefined.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::nearbyint(v), -1e9f, 1e9f));
}

cv::Point roundHalfEven(const cv::Point2f& p) { return cv::Point(roundHalfEven(p.x), roundHalfEven(p.y)); }

}  // namespace

Tracker::Tracker(const std::vector<PlateCountry>& countries, int maxCandidates)
    : countries_(countries), maxCandidates_(maxCandidates) {}

void Tracker::setFrameSize(const cv::Size& frameSize) { motionMap_.init(frameSize); }

void Tracker::update(const std::vector<RecognizedPlate>& plates, const cv::Mat& /*frame*/) {
  // Ageing comes before matching, so the search area already counts the current frame. A track
  // that gets no plate keeps a non-zero count, which getActiveTrajectories uses to leave it out.
  for (PlateTrack& track : activeTracks_) track.lastCandidate().missedFrames += 1;

  std::vector<TrackPlatePair> pairs;
  std::vector<char> trackMatchedByText(activeTracks_.size(), 0);
  std::vector<char> plateMatchedByText(plates.size(), 0);

  for (size_t t = 0; t < activeTracks_.size(); ++t) {
    const std::string text = activeTracks_[t].lastCandidate().text();
    if (text.size() < kMinTextForTextMatch) continue;
    for (size_t p = 0; p < plates.size(); ++p) {
      if (plates[p].text() != text) continue;
      // Every equal pair is recorded, even when several plates or tracks share the text. Those
      // that lose the assignment below get no second chance by score in this frame: of two tracks
      // with the same text and one plate, the earlier track receives it.
      pairs.push_back({1.0f, p, t});
      trackMatchedByText[t] = 1;
      plateMatchedByText[p] = 1;
    }
  }

  for (size_t t = 0; t < activeTracks_.size(); ++t) {
    if (trackMatchedByText[t]) continue;
    const PlateCandidate& newest = activeTracks_[t].lastCandidate();
    const std::vector<cv::Point2f> area =
        motionMap_.searchArea(roundHalfEven(newest.cornersCenter()), newest.missedFrames);
    for (size_t p = 0; p < plates.size(); ++p) {
      if (plateMatchedByText[p]) continue;
      const float score = activeTracks_[t].matchScore(plates[p], area);
      if (score > 0.0f) pairs.push_back({score, p, t});
    }
  }

  // Stability settles equal scores by insertion order, so the earlier track wins, then the earlier
  // plate, and the outcome is repeatable.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TrackPlatePair& a, const TrackPlatePair& b) { return a.score > b.score; });

  std::vector<char> trackTaken(activeTracks_.size(), 0);
  std::vector<char> plateTaken(plates.size(), 0);
  for (const TrackPlatePair& pair : pairs) {
    if (trackTaken[pair.track] || plateTaken[pair.plate]) continue;
    const RecognizedPlate& plate = plates[pair.plate];
    activeTracks_[pair.track].addCandidate(plate, plate.thumbnail);
    trackTaken[pair.track] = 1;
    plateTaken[pair.plate] = 1;
  }

  // New tracks are appended only after the assignment, since the pairs and the flag vectors refer
  // to tracks by index.
  for (size_t p = 0; p < plates.size(); ++p) {
    if (plateTaken[p] || plates[p].text().size() < kMinTextForNewTrack) continue;
    PlateTrack track;
    track.addCandidate(plates[p], plates[p].thumbnail);
    activeTracks_.push_back(std::move(track));
  }
}

void Tracker::finalizeStaleTracks() {
  for (auto it = activeTracks_.begin(); it != activeTracks_.end();) {
    const bool tooLong = maxCandidates_ > 0 && it->hasMoreCandidatesThan(maxCandidates_);
    if (!it->isStale() && !tooLong) {
      ++it;
      continue;
    }
    // Duplicates are only looked for among tracks finished together.
    recentTexts_.clear();
    TrackResult result;
    if (finalizeTrack(*it, result, recentTexts_, kMinCandidatesToFinish) == kFinalizeSuccess) {
      finishedResults_.push_back(result);
      // Learning follows finalisation because that may correct misread corners, and the map should
      // take in the corrected path. Refused tracks teach it nothing.
      motionMap_.learn(*it);
      if (datasetsSaver_) datasetsSaver_->addTrack(result, toTrackObservations(*it));
    } else {
      rejectedTracks_.push_back(*it);
    }
    // erase returns the iterator to the track that moved into the gap, so the loop must not
    // advance again here.
    it = activeTracks_.erase(it);
  }
}

void Tracker::repeatLastCandidates(uint64_t frameLabel, uint64_t frameIndex) {
  for (PlateTrack& track : activeTracks_) {
    PlateCandidate copy = track.copyLastCandidate();
    copy.frameLabel = frameLabel;
    copy.frameIndex = frameIndex;
    track.addCandidate(copy, track.thumbnail());
  }
}

std::vector<TrackResult> Tracker::takeFinishedTracks() {
  // The 101st call since the counter last returned to 0 drops the rejected tracks; getMovedTracks
  // restarts the count because it empties the same list.
  if (++takeCount_ > kMaxTakesBeforeForgetting) {
    rejectedTracks_.clear();
    takeCount_ = 0;
  }
  std::vector<TrackResult> results;
  results.swap(finishedResults_);
  return results;
}

std::vector<TrackResult> Tracker::finalizeAllTracks() {
  std::vector<TrackResult> results;
  results.swap(finishedResults_);
  for (PlateTrack& track : activeTracks_) {
    TrackResult result;
    // recentTexts_ is not cleared between these tracks, unlike in finalizeStaleTracks, so two open
    // tracks with the same text can be recognised as duplicates.
    if (finalizeTrack(track, result, recentTexts_, kMinCandidatesToFinish) == kFinalizeSuccess) {
      if (datasetsSaver_) datasetsSaver_->addTrack(result, toTrackObservations(track));
      results.push_back(result);
    } else {
      rejectedTracks_.push_back(track);
    }
  }
  activeTracks_.clear();
  recentTexts_.clear();
  motionMap_.reset();
  return results;
}

std::vector<UnfinalizedTrack> Tracker::getUnfinalizedTracks(int minCandidates, bool withText) const {
  std::vector<UnfinalizedTrack> tracks;
  for (const PlateTrack& track : activeTracks_) {
    UnfinalizedTrack open;
    if (buildUnfinalizedTrack(track, open, minCandidates, withText) == kFinalizeSuccess) tracks.push_back(open);
  }
  return tracks;
}

std::vector<TrackResult> Tracker::getMovedTracks(int minCandidates, float minPlateDiagonal, float minTravel) {
  std::vector<TrackResult> moved;
  for (PlateTrack& track : rejectedTracks_) {
    TrackResult result;
    if (checkMovedTrack(track, result, minCandidates, minPlateDiagonal, minTravel)) moved.push_back(result);
  }
  rejectedTracks_.clear();
  takeCount_ = 0;
  return moved;
}

std::vector<std::vector<cv::Point>> Tracker::getActiveTrajectories() const {
  std::vector<std::vector<cv::Point>> polygons;
  for (const PlateTrack& track : activeTracks_) {
    const PlateCandidate& newest = track.lastCandidate();
    // A non-zero count means the last update brought this track no plate, and fewer than 3 corners
    // form no polygon.
    if (newest.missedFrames != 0 || newest.corners.size() < 3) continue;
    std::vector<cv::Point> polygon;
    polygon.reserve(newest.corners.size());
    for (const cv::Point2f& c : newest.corners) polygon.emplace_back(static_cast<int>(c.x), static_cast<int>(c.y));
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

void Tracker::addTrackRegions(std::vector<cv::Rect>& regions, const cv::Size& frameSize) const {
  regions.reserve(regions.size() + activeTracks_.size());
  for (const PlateTrack& track : activeTracks_) {
    const cv::Rect plate = track.lastCandidate().cornersBoundingRect();
    // Both axes grow by the same amount, so a flat plate gains as much room vertically as
    // horizontally: 100 x 30 gives 130 for each.
    const int growth = plate.width + plate.height;
    regions.push_back(inflateRectClipped(plate, cv::Size(growth, growth), frameSize));
  }
  mergeOverlappingRects(regions);
}

}  // namespace ZorvanNumbers
