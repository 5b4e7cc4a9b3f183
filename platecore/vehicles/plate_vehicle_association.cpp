// CarTracking's plate side: moving vehicles with their tied plates and tying plates seen in this frame.
#include "api/geometry_conversions.h"
#include "vehicles/car_tracking.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace ZorvanNumbers {
namespace {

// A plate reading reduced to what motion needs: size is the mean pixel length of edges P0P1 and
// P2P3, and centre is the corner mean rounded to whole pixels.
struct PlateGeometry {
  float size;
  cv::Point2f centre;
};

// From the reading's first four corners; false when it has fewer.
bool plateGeometry(const PlateResult& plate, PlateGeometry& geometry) {
  if (plate.points().size() < 4) return false;
  const std::vector<cv::Point> p = toCvPoints(plate.points());
  auto distance = [](cv::Point a, cv::Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
  };
  geometry.size = static_cast<float>(distance(p[0], p[1]) + distance(p[2], p[3])) * 0.5f;
  // Under the default rounding mode halves go to the even number: a corner sum of 10 gives 2.5 and
  // then 2, a sum of 14 gives 3.5 and then 4.
  const float cx = std::nearbyint(static_cast<float>(p[0].x + p[1].x + p[2].x + p[3].x) * 0.25f);
  const float cy = std::nearbyint(static_cast<float>(p[0].y + p[1].y + p[2].y + p[3].y) * 0.25f);
  geometry.centre = cv::Point2f(cx, cy);
  return true;
}

}  // namespace

bool CarTracking::isPlateInsideVehicle(const cv::Rect& vehicle, const cv::Rect& plate) {
  const cv::Rect overlap = vehicle & plate;
  const int intersection = overlap.width * overlap.height;
  // At least 90 percent of the plate's area must lie in the vehicle: a 100 x 20 plate needs 1800
  // shared pixels.
  if (0.9 * static_cast<double>(plate.width * plate.height) > static_cast<double>(intersection)) return false;
  // The vertical test applies only from three plate heights up. With a plate 20 high, a vehicle 59
  // high passes at once, while one 60 high needs the plate's centre below its own middle.
  if (vehicle.height < 3 * plate.height) return true;
  return static_cast<float>(plate.y) + static_cast<float>(plate.height) * 0.5f >
         static_cast<float>(vehicle.y) + static_cast<float>(vehicle.height) * 0.5f;
}

// Moves the vehicles whose newest tied plate has moved, drops ended tracks, and returns the
// ascending indices of the tracks that no plate moved.
std::vector<int> CarTracking::applyPlateMotions(const cv::Mat& gray, const std::vector<UnfinalizedTrack>& plateTracks) {
  std::unordered_map<std::int32_t, std::size_t> position;
  for (std::size_t i = 0; i < plateTracks.size(); ++i) position[plateTracks[i].trackId()] = i;
  std::unordered_set<std::int32_t> unmoved;
  // Each track starts as unmoved and leaves the set only when moveTrackByPlate succeeds. Ids are
  // collected rather than indices, because removeEndedTracks can shift positions.
  for (std::size_t t = 0; t < tracker.tracks.size(); ++t) {
    VehicleTrackState& track = tracker.tracks[t];
    unmoved.insert(track.id);
    if (track.plateTrackIds.empty()) continue;
    const auto found = position.find(track.plateTrackIds.back());
    if (found != position.end() && moveTrackByPlate(gray, track, plateTracks[found->second])) {
      unmoved.erase(track.id);
    }
  }
  tracker.removeEndedTracks();
  std::vector<int> indices;
  for (std::size_t j = 0; j < tracker.tracks.size(); ++j) {
    if (unmoved.count(tracker.tracks[j].id) != 0) indices.push_back(static_cast<int>(j));
  }
  return indices;
}

// Carries a vehicle box along with its plate, from the plate reading at the vehicle's last state
// to the newest reading. Needs a non-empty stateHistory. Returns false, leaving the track alone,
// when the plate offers no usable motion.
bool CarTracking::moveTrackByPlate(const cv::Mat& gray, VehicleTrackState& track, const UnfinalizedTrack& plateTrack) {
  const std::vector<PlateResult>& plates = plateTrack.plates();
  const std::uint64_t lastKnown = track.stateHistory.back().frameLabel;
  // k equal to plates.size() stands for not found; the search runs backwards from the newest
  // reading.
  std::size_t k = plates.size();
  for (std::size_t i = plates.size(); i-- > 0;) {
    if (plates[i].frameLabel() == lastKnown) {
      k = i;
      break;
    }
  }
  // Without a reading at the last state there is no starting point, and if that reading is the
  // newest one there is no later position to move to.
  if (k >= plates.size() || k + 1 == plates.size()) return false;

  // A reading without four corners never moves a track.
  PlateGeometry before;
  PlateGeometry after;
  if (!plateGeometry(plates[k], before) || !plateGeometry(plates.back(), after)) return false;

  // How far the measured box has itself moved since lastKnown. Both stay 0 when no entry has that
  // label or the matching entry is the newest.
  float a = 0;
  float b = 0;
  for (const TimedBox& entry : track.measuredHistory) {
    if (entry.frameLabel == lastKnown) {
      const cv::Point2f newest = boxCentre(track.measuredHistory.back().box);
      const cv::Point2f then = boxCentre(entry.box);
      a = newest.x - then.x;
      b = newest.y - then.y;
      break;
    }
  }
  const std::uint64_t label = plates.back().frameLabel();
  const cv::Rect2f box = track.measuredBox();
  cv::Rect2f expected;
  if (a == 0 && b == 0) {
    // An old reading without size gives no scale: no move rather than a non-finite box.
    if (!(before.size > 0)) return false;
    // Scales the box about the plate. With the plate going from centre (100,100), size 40, to
    // (110,100), size 50, q is 1.25 and a box at (60,20) of 100 x 100 becomes (60,0) of 125 x 125.
    const float q = after.size / before.size;
    const float left = (before.centre.x - box.x) * q;
    const float top = (before.centre.y - box.y) * q;
    const float right = (box.x + box.width - before.centre.x) * q;
    const float bottom = (box.y + box.height - before.centre.y) * q;
    expected = cv::Rect2f(after.centre.x - left, after.centre.y - top, left + right, top + bottom);
  } else {
    // The box already contains the movement a, b, so only the rest is added: a plate that went 12
    // right while the box went 5 shifts it by 7. The size is kept.
    expected = cv::Rect2f(box.x + after.centre.x - before.centre.x - a, box.y + after.centre.y - before.centre.y - b,
                          box.width, box.height);
  }
  const cv::Point2f shift(after.centre.x - before.centre.x - a, after.centre.y - before.centre.y - b);
  tracker.applyPlateMotion(gray, track, shift, expected, label);
  return true;
}

// Ties plates read in this frame to vehicles that have no tied plate in view. Ties are appended,
// so the last id is the current one, which applyPlateMotions follows.
void CarTracking::associatePlates(const std::vector<UnfinalizedTrack>& plateTracks, std::uint64_t frameLabel) {
  if (plateTracks.empty()) return;
  std::unordered_set<std::int32_t> seen;
  for (const UnfinalizedTrack& plateTrack : plateTracks) {
    if (!plateTrack.plates().empty() && plateTrack.plates().back().frameLabel() == frameLabel) {
      seen.insert(plateTrack.trackId());
    }
  }
  // Only each vehicle's newest tie reserves a plate; older ids in its list do not.
  std::unordered_set<std::int32_t> taken;
  for (const VehicleTrackState& track : tracker.tracks) {
    if (!track.plateTrackIds.empty()) taken.insert(track.plateTrackIds.back());
  }
  for (VehicleTrackState& track : tracker.tracks) {
    if (!track.plateTrackIds.empty() && seen.count(track.plateTrackIds.back()) != 0) continue;
    const cv::Rect vehicle(track.measuredBox());
    for (const UnfinalizedTrack& plateTrack : plateTracks) {
      if (plateTrack.plates().empty() || plateTrack.plates().back().frameLabel() != frameLabel) continue;
      if (taken.count(plateTrack.trackId()) != 0) continue;
      if (!isPlateInsideVehicle(vehicle, toCvRect(plateTrack.plates().back().rect()))) continue;
      track.plateTrackIds.push_back(plateTrack.trackId());
      // Reserved at once, so a later vehicle in this loop cannot take the same plate. Where
      // vehicles overlap, the earlier track wins, and the break limits each vehicle to one new
      // plate per call.
      taken.insert(plateTrack.trackId());
      break;
    }
  }
}

}  // namespace ZorvanNumbers
