#pragma once

#include <cstdint>
#include <string>

#include "api/enums.h"

namespace ZorvanNumbers {

// One row of the make-and-model catalogue; the label of a make-and-model network class.
struct VehicleInfo {
  std::string brand;
  std::string model;
  std::int32_t vehicleClass = 0;  // a VehicleClassId value

  std::string brandModel() const { return brand + " " + model; }
};

// One make-and-model answer with its score.
struct VehicleCandidate {
  VehicleInfo vehicle;
  float score = 0.0f;
};

}  // namespace ZorvanNumbers
