/*
 * Declares the value record that IVehicleDetector::processFrame takes for plate tracks still in
 * progress. Compared with TrackResult it has no best-plate index, no separate number and region,
 * and no vehicle direction.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/export.h"
#include "api/plate_country.h"
#include "api/plate_result.h"

namespace ZorvanNumbers {

// A plate track that is still open. Copy-only: moving a record copies it.
class PLATECORE_API UnfinalizedTrack {
 public:
  UnfinalizedTrack();
  UnfinalizedTrack(std::int32_t trackId, const std::vector<PlateResult>& plates, const std::string& fullText,
                   float reliability, float quality, PlateCountry plateCountry, bool doubleLine,
                   RussianNumberType plateType);
  // These user-declared copies suppress the implicit moves, so passing a record by value copies
  // all its readings.
  UnfinalizedTrack(const UnfinalizedTrack& other);
  UnfinalizedTrack& operator=(const UnfinalizedTrack& other);
  ~UnfinalizedTrack();

  std::int32_t trackId() const;
  const std::vector<PlateResult>& plates() const;
  const std::string& fullText() const;
  float reliability() const;
  float quality() const;
  PlateCountry plateCountry() const;
  bool doubleLine() const;
  RussianNumberType plateType() const;

 private:
  // No field here has a default initialiser, so each constructor has to cover all the scalar ones.
  std::int32_t trackId_;
  std::vector<PlateResult> plates_;
  std::string fullText_;
  float reliability_;
  float quality_;
  PlateCountry plateCountry_;
  bool doubleLine_;
  RussianNumberType plateType_;
};

}  // namespace ZorvanNumbers
