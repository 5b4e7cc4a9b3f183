/*
 * Converts the recogniser's pixels, codes and reliabilities into the relative rectangles, host
 * codes and 0 to 100 qualities that the track records carry.
 */
#include "track_records.h"

#include <cmath>
#include <limits>

namespace LprZorvan {

// No clamping: x 480 in a frame 1920 wide gives 0.25, and a rectangle reaching past the frame
// gives values outside 0..1. Width and height must not be zero.
RelativeRect NormalizeRect(const ZorvanNumbers::ZNRect& rect, const FrameSize& frameSize) {
  const double width = static_cast<double>(frameSize.width);
  const double height = static_cast<double>(frameSize.height);
  return RelativeRect{static_cast<double>(rect.x) / width, static_cast<double>(rect.y) / height,
                      static_cast<double>(rect.width) / width, static_cast<double>(rect.height) / height};
}

namespace {

std::int32_t lookup(const std::map<std::int32_t, std::int32_t>& table, std::int32_t key) {
  const auto found = table.find(key);
  return found == table.end() ? 0 : found->second;
}

}  // namespace

std::int32_t DirectionCode(std::int32_t vehicleDirection) {
  static const std::map<std::int32_t, std::int32_t> codes{{0, 0}, {1, 1}, {2, 2}};
  return lookup(codes, vehicleDirection);
}

std::int32_t VehicleClassCode(std::int32_t vehicleClass) {
  // The host numbers light commercial vehicles 5 and motorcycles 4.
  static const std::map<std::int32_t, std::int32_t> codes{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}};
  return lookup(codes, vehicleClass);
}

std::int32_t HeadlightsCode(std::int32_t headlights) {
  static const std::map<std::int32_t, std::int32_t> codes{{0, 0}, {1, 1}, {2, 2}};
  return lookup(codes, headlights);
}

std::int32_t QualityOf(float reliability) {
  double quality = static_cast<double>(reliability) * 100.0;
  // Tested before the clamps, which a NaN would pass, and before the cast, which is undefined for
  // it.
  if (std::isnan(quality)) return std::numeric_limits<std::int32_t>::min();
  if (quality < 0.0) quality = 0.0;
  if (quality > 100.0) quality = 100.0;
  // Cuts the fraction off: 0.875 becomes 87.
  return static_cast<std::int32_t>(quality);
}

}  // namespace LprZorvan
