#pragma once

// The make-and-model catalogue: the labels of the two make-and-model networks.
// Row 0 is ("Unknown", "Unknown", Unknown), the answer when no output is confident
// enough; row k + 1 names output k of the network. Each call builds a new vector.

#include <vector>

#include "api/export.h"
#include "api/vehicle_info.h"

namespace ZorvanNumbers {

// Labels of "brand_model_points" (vehicle around a plate's corners): 1189 rows.
PLATECORE_API std::vector<VehicleInfo> getPossibleVehiclesListOnQuadrangle();

// Labels of "brand_model_crop" (vehicle rectangle): 1434 rows.
PLATECORE_API std::vector<VehicleInfo> getPossibleVehiclesListOnRect();

}  // namespace ZorvanNumbers
