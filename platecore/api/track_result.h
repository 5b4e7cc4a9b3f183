#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/export.h"
#include "api/plate_country.h"
#include "api/plate_result.h"

namespace ZorvanNumbers {

// A finished plate track. Copy-only: moving a record copies it.
class PLATECORE_API TrackResult {
 public:
  TrackResult();
  TrackResult(std::int32_t trackId, const std::vector<PlateResult>& plates, std::int32_t bestPlateIndex,
              const std::string& fullText, const std::string& number, const std::string& region, float reliability,
              float quality, VehicleDirection vehicleDirection, PlateCountry plateCountry, bool doubleLine,
              RussianNumberType plateType);
  TrackResult(const TrackResult& other);
  TrackResult& operator=(const TrackResult& other);
  ~TrackResult();

  std::int32_t trackId() const;
  const std::vector<PlateResult>& plates() const;
  // The best reading; a default reading when there are none or the stored index is outside `plates`.
  PlateResult bestPlate() const;
  const std::string& fullText() const;
  std::string number() const;
  std::string region() const;  // empty when the plate type has no region part
  float reliability() const;
  float quality() const;
  VehicleDirection vehicleDirection() const;
  PlateCountry plateCountry() const;
  bool doubleLine() const;
  RussianNumberType plateType() const;

  // The texts as wide text. A track with a region part converts through the Russian character map,
  // any other through the Latin one; a character outside the map throws std::out_of_range.
  std::wstring localFullText() const;
  std::wstring localNumber() const;
  std::wstring localRegion() const;

 private:
  std::int32_t trackId_;
  std::vector<PlateResult> plates_;
  std::int32_t bestPlateIndex_;
  std::string fullText_;
  std::string number_;
  std::string region_;
  float reliability_;
  float quality_;
  VehicleDirection vehicleDirection_;
  PlateCountry plateCountry_;
  bool doubleLine_;
  RussianNumberType plateType_;
};

}  // namespace ZorvanNumbers
