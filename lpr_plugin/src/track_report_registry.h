#pragma once

#include <cstdint>
#include <map>

#include "track_records.h"

namespace LprZorvan {

enum DirectionAlgorithm : std::int32_t { ByCooridnates = 0, ByScaleChange = 1 };

// The first and last reported rectangle of each track, from which a report's direction is derived.
class TrackReportRegistry {
 public:
  struct RegistryEntry {
    RelativeRect firstRect;
    RelativeRect lastRect;
  };

  void Update(std::int32_t trackId, const RelativeRect& rect);
  void Erase(std::int32_t trackId);
  // 0 none, 1 down or growing, 2 up or shrinking; 0 for a track without an entry.
  std::int32_t GetDirection(std::int32_t trackId) const;
  void SetAlgorithm(std::int32_t algorithm) { algorithm_ = algorithm; }
  std::int32_t Algorithm() const { return algorithm_; }

  std::int32_t DirectionByCoordinates(std::int32_t trackId) const;
  std::int32_t DirectionByScaleChange(std::int32_t trackId) const;
  // Whole degrees of the movement from first to last, 0..359. Throws std::out_of_range without an entry.
  std::int32_t MovementAngle(std::int32_t trackId) const;

  const std::map<std::int32_t, RegistryEntry>& Entries() const { return entries_; }

 private:
  std::map<std::int32_t, RegistryEntry> entries_;
  std::int32_t algorithm_ = ByCooridnates;
};

}  // namespace LprZorvan
