#pragma once

#include <cstdint>
#include <string>

#include "api/enums.h"
#include "api/export.h"

namespace ZorvanNumbers {

// One row of the make-and-model catalogue; the label of a make-and-model network class.
struct VehicleInfo {
  std::string brand;
  std::string model;
  std::int32_t vehicleClass = 0;  // a VehicleClassId value

  // The brand, one blank and the model.
  PLATECORE_API std::string brandModel() const;
};

// One make-and-model answer with its score.
struct VehicleCandidate {
  VehicleInfo vehicle;
  float score = 0.0f;
};

}  // namespace ZorvanNumbers
