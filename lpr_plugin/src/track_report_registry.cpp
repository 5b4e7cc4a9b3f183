/*
 * Derives a track's direction and angle from two rectangles, the first one given to Update and the
 * latest. GetDirection picks the method by algorithm_; Erase makes the next Update start a new
 * first rectangle.
 */
#include "track_report_registry.h"

#include <cmath>
#include <stdexcept>

namespace LprZorvan {

void TrackReportRegistry::Update(std::int32_t trackId, const RelativeRect& rect) {
  const auto found = entries_.find(trackId);
  if (found == entries_.end())
    entries_.emplace(trackId, RegistryEntry{rect, rect});
  else
    found->second.lastRect = rect;
}

void TrackReportRegistry::Erase(std::int32_t trackId) { entries_.erase(trackId); }

std::int32_t TrackReportRegistry::GetDirection(std::int32_t trackId) const {
  // Any value other than ByCooridnates selects the scale method.
  return algorithm_ == ByCooridnates ? DirectionByCoordinates(trackId) : DirectionByScaleChange(trackId);
}

std::int32_t TrackReportRegistry::DirectionByCoordinates(std::int32_t trackId) const {
  const auto found = entries_.find(trackId);
  if (found == entries_.end()) return 0;
  const double first = found->second.firstRect.y, last = found->second.lastRect.y;
  // y grows downwards, so 0.2 to 0.6 gives 1.
  return first < last ? 1 : (first > last ? 2 : 0);
}

std::int32_t TrackReportRegistry::DirectionByScaleChange(std::int32_t trackId) const {
  const auto found = entries_.find(trackId);
  if (found == entries_.end()) return 0;
  const RelativeRect& f = found->second.firstRect;
  const RelativeRect& l = found->second.lastRect;
  // Areas decide: 0.1 x 0.05 to 0.2 x 0.1 is 0.005 to 0.02, growing, so 1.
  const double first = f.width * f.height, last = l.width * l.height;
  return last > first ? 1 : (last < first ? 2 : 0);
}

std::int32_t TrackReportRegistry::MovementAngle(std::int32_t trackId) const {
  const auto found = entries_.find(trackId);
  if (found == entries_.end()) throw std::out_of_range("invalid map<K, T> key");
  const RelativeRect& f = found->second.firstRect;
  const RelativeRect& l = found->second.lastRect;
  // The cast cuts towards zero before the shift: -90.7 becomes -90, then 270. Equal rectangles
  // give 0.
  auto angle = static_cast<std::int32_t>(std::atan2(l.y - f.y, l.x - f.x) * 180.0 / M_PI);
  return angle < 0 ? angle + 360 : angle;
}

}  // namespace LprZorvan
