// CarTracking's output: VehicleTrack records with every box and the best view.
#include "api/geometry_conversions.h"
#include "vehicles/car_tracking.h"

#include <algorithm>

namespace ZorvanNumbers {

// Scores the boxes of each track's outputHistory by visible area, less the share that other
// tracks' boxes of the same frame cover, and makes the highest scorer the best view; a tie keeps
// the earlier box. With eraseOwnBoxes a track's entries leave boxHistory as they are scored, so
// tracks later in the list no longer count them as overlap.
std::vector<VehicleTrack> CarTracking::buildVehicleTracks(const std::vector<VehicleTrackState>& tracks,
                                                          bool eraseOwnBoxes, bool withOutputBoxes) {
  const float W = static_cast<float>(imageSize.width);
  const float H = static_cast<float>(imageSize.height);
  std::vector<VehicleTrack> records;
  for (const VehicleTrackState& track : tracks) {
    float best = 0;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < track.outputHistory.size(); ++i) {
      const cv::Rect2f& b = track.outputHistory[i].box;
      const std::uint64_t label = track.outputHistory[i].frameLabel;
      const auto entry = boxHistory->find(label);
      if (entry == boxHistory->end()) continue;
      float overlap = 0;
      bool own = false;
      for (const auto& other : entry->second) {
        if (other.first == track.id) {
          own = true;
        } else {
          overlap += enclosingOverlap(cv::Rect(b), cv::Rect(other.second));
        }
      }
      // Erasing has to wait until the loop over entry->second is done, since it would invalidate
      // that loop's iterator.
      if (eraseOwnBoxes && own) entry->second.erase(track.id);
      // Only the area at least 100 pixels from each frame edge counts. In a 1920x1080 frame the
      // box (50, 200, 300, 200) gives 250 * 200 = 50000; an overlap of 0.1 makes it 45000, and a
      // plate seen in that frame 67500.
      const float visibleW = std::min(b.x + b.width, W - 100) - std::max(b.x, 100.0f);
      const float visibleH = std::min(b.y + b.height, H - 100) - std::max(b.y, 100.0f);
      const float visible = visibleW <= 0 || visibleH <= 0 ? 0.0f : visibleW * visibleH;
      float score = std::max((1 - overlap) * visible, 0.01f);
      if (track.plateFrameLabels.count(label) != 0) score = static_cast<float>(static_cast<double>(score) * 1.5);
      if (score > best) {
        best = score;
        bestIndex = i;
      }
    }
    // Scores are at least 0.01, even when the summed overlaps pass 1, so 0 means that none of the
    // frames was found in boxHistory.
    if (best == 0) continue;
    // bestIndex counts in outputHistory and fits both lists, because outputBoxes() starts with a
    // copy of it and only appends.
    const std::vector<TimedBox> boxes = withOutputBoxes ? track.outputBoxes() : track.outputHistory;
    std::vector<Vehicle> vehicles;
    vehicles.reserve(boxes.size());
    for (const TimedBox& box : boxes) vehicles.emplace_back(box.frameLabel, toZNRect(cv::Rect(box.box)));
    records.emplace_back(track.id, track.plateTrackIds.empty() ? -1 : track.plateTrackIds.front(), vehicles,
                         static_cast<std::int32_t>(bestIndex), track.label == "motorcycle");
  }
  return records;
}

// Compaction keeps the first state entry, so front() still carries the label the track began with.
// Returns 0 without live tracks.
std::uint64_t CarTracking::oldestTrackLabel() const {
  std::uint64_t oldest = 0;
  bool any = false;
  for (const VehicleTrackState& track : tracker.tracks) {
    const std::uint64_t first = track.stateHistory.front().frameLabel;
    if (!any || first < oldest) oldest = first;
    any = true;
  }
  return oldest;
}

// Prunes the retained tracks before adding the newly finished ones, so a track is first considered
// for pruning on a later call. Only the newly finished tracks are returned.
std::vector<VehicleTrack> CarTracking::collectFinishedTracks(std::uint64_t frameLabel) {
  const std::uint64_t oldest = oldestTrackLabel();
  std::size_t i = 0;
  while (i < retainedTracks.size()) {
    const VehicleTrackState& retained = retainedTracks[i];
    const std::uint64_t last = retained.stateHistory.back().frameLabel;
    if (last > oldest || frameLabel > last + 200) {
      for (const TimedBox& entry : retained.outputHistory) {
        const auto boxes = boxHistory->find(entry.frameLabel);
        if (boxes != boxHistory->end()) boxes->second.erase(retained.id);
      }
      retainedTracks.erase(retainedTracks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  const std::vector<VehicleTrackState> finished = tracker.takeFinishedTracks();
  retainedTracks.insert(retainedTracks.end(), finished.begin(), finished.end());
  if (finished.empty()) return {};
  return buildVehicleTracks(finished, true, false);
}

// Copies the live tracks before clearing the tracker, and reports them whatever their status.
std::vector<VehicleTrack> CarTracking::finalizeAllTracks() {
  const std::vector<VehicleTrackState> live = tracker.tracks;
  tracker.tracks.clear();
  if (live.empty()) return {};
  return buildVehicleTracks(live, true, false);
}

// Changes neither the tracks nor boxHistory, so it can be repeated while tracking goes on.
std::vector<VehicleTrack> CarTracking::getCurrentTracks() { return buildVehicleTracks(tracker.tracks, false, true); }

}  // namespace ZorvanNumbers
