#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "api/plate_country.h"
#include "api/track_result.h"
#include "api/unfinalized_track.h"
#include "plates/plate_track.h"
#include "plates/recognized_plate.h"
#include "plates/track_finalizer.h"
#include "plates/track_motion_map.h"

namespace ZorvanNumbers {

class DatasetsSaver;

// The plate tracks of one recogniser: assigns each frame's plates to open
// tracks, closes tracks that ended and finalises them. Not thread-safe; the
// owner serialises every call.
class Tracker {
 public:
  // A track holding more than `maxCandidates` observations is closed; 0 or
  // less means no limit.
  Tracker(const std::vector<PlateCountry>& countries, int maxCandidates);

  // Builds the motion map for the first frame's size; later calls do nothing.
  void setFrameSize(const cv::Size& frameSize);

  // Ages every open track by one frame and assigns the frame's plates: equal
  // texts first, then by match score, greedily; plates left over with 4 or
  // more characters open new tracks. The frame image is not used.
  void update(const std::vector<RecognizedPlate>& plates, const cv::Mat& frame);

  // Closes the tracks that missed more than 10 frames or grew too long.
  void finalizeStaleTracks();

  // For a duplicate frame: repeats each open track's newest observation with
  // the new label and index, without ageing the tracks.
  void repeatLastCandidates(uint64_t frameLabel, uint64_t frameIndex);

  // Results finished since the last call.
  std::vector<TrackResult> takeFinishedTracks();

  // The results not yet taken followed by every open track finished now;
  // empties the tracker and the motion map.
  std::vector<TrackResult> finalizeAllTracks();

  // Open tracks that finalisation would describe.
  std::vector<UnfinalizedTrack> getUnfinalizedTracks(int minCandidates, bool withText) const;

  // Refused tracks that moved far enough; empties the refused list.
  std::vector<TrackResult> getMovedTracks(int minCandidates, float minPlateDiagonal, float minTravel);

  // Corner polygons of the tracks that received a plate in the last frame.
  std::vector<std::vector<cv::Point>> getActiveTrajectories() const;

  // Appends a search region around every open track and merges overlapping
  // regions.
  void addTrackRegions(std::vector<cv::Rect>& regions, const cv::Size& frameSize) const;

  std::vector<PlateTrack>& activeTracks() { return activeTracks_; }
  const std::vector<PlateTrack>& activeTracks() const { return activeTracks_; }
  const std::vector<PlateTrack>& rejectedTracks() const { return rejectedTracks_; }
  const std::vector<PlateCountry>& countries() const { return countries_; }
  const TrackMotionMap& motionMap() const { return motionMap_; }
  TrackMotionMap& motionMap() { return motionMap_; }
  const RecentTexts& recentTexts() const { return recentTexts_; }

  void setDatasetsSaver(std::shared_ptr<DatasetsSaver> saver) { datasetsSaver_ = std::move(saver); }
  void setExtension(std::shared_ptr<void> extension) { extension_ = std::move(extension); }

 private:
  std::vector<PlateCountry> countries_;
  std::vector<PlateTrack> activeTracks_;
  TrackMotionMap motionMap_;
  RecentTexts recentTexts_;
  std::shared_ptr<void> extension_;
  std::shared_ptr<DatasetsSaver> datasetsSaver_;
  std::vector<PlateTrack> rejectedTracks_;
  int maxCandidates_;
  std::vector<TrackResult> finishedResults_;
  int takeCount_ = 0;
};

}  // namespace ZorvanNumbers
