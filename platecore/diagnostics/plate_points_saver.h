#pragma once

#include <string>

#include "diagnostics/plate_observation.h"

namespace ZorvanNumbers {

// Receives the plates whose first text reading came out empty. It knows a folder for good and one for bad
// samples and writes nothing.
class PlatePointsSaver {
 public:
  PlatePointsSaver(const std::string& goodFolder, const std::string& badFolder);

  void addPlatePoints(const PlateObservation& plate);

  const std::string& goodFolder() const { return goodFolder_; }
  const std::string& badFolder() const { return badFolder_; }

 private:
  std::string goodFolder_;
  std::string badFolder_;
};

}  // namespace ZorvanNumbers
