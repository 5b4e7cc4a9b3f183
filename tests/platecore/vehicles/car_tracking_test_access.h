#pragma once

// Reaches into a CarTracking for tests: its box history, its tracker's live tracks, its retained tracks
// and the output and plate steps that run inside processFrame.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "vehicles/car_tracking.h"

namespace ZorvanNumbers {

class CarTrackingTestAccess {
 public:
  static BoxHistory& boxHistory(CarTracking& tracking) { return *tracking.boxHistory; }
  static VehicleTracker& tracker(CarTracking& tracking) { return tracking.tracker; }
  static std::vector<VehicleTrackState>& retainedTracks(CarTracking& tracking) { return tracking.retainedTracks; }
  static void setImageSize(CarTracking& tracking, cv::Size size) { tracking.imageSize = size; }

  static std::vector<VehicleTrack> buildVehicleTracks(CarTracking& tracking,
                                                      const std::vector<VehicleTrackState>& tracks) {
    return tracking.buildVehicleTracks(tracks, false, false);
  }
  static std::vector<VehicleTrack> collectFinishedTracks(CarTracking& tracking, std::uint64_t frameLabel) {
    return tracking.collectFinishedTracks(frameLabel);
  }
  static bool moveTrackByPlate(CarTracking& tracking, const cv::Mat& gray, VehicleTrackState& track,
                               const UnfinalizedTrack& plateTrack) {
    return tracking.moveTrackByPlate(gray, track, plateTrack);
  }

  // Boxes over all entries of the box history.
  static std::size_t boxCount(CarTracking& tracking) {
    std::size_t boxes = 0;
    for (const auto& entry : *tracking.boxHistory) boxes += entry.second.size();
    return boxes;
  }

  // Entries of the box history that hold no box and belong to no live track's output.
  static std::size_t unusedEntries(CarTracking& tracking) {
    std::unordered_set<std::uint64_t> used;
    for (const VehicleTrackState& track : tracking.tracker.tracks) {
      for (const TimedBox& box : track.outputHistory) used.insert(box.frameLabel);
    }
    std::size_t unused = 0;
    for (const auto& entry : *tracking.boxHistory) {
      if (entry.second.empty() && used.count(entry.first) == 0) ++unused;
    }
    return unused;
  }
};

}  // namespace ZorvanNumbers
