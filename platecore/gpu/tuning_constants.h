#pragma once

#include <cstdint>

#include "api/export.h"

namespace ZorvanNumbers {

// Refinement passes the recognisers ask of the plate-corner stage: 2.
PLATECORE_API std::uint64_t plateCornerRefinementRounds();

// Whether the plate tracker keeps its recent texts across finalisations: false.
PLATECORE_API bool keepTrackTextHistory();

// Stored vehicle boxes above which the vehicle tracker prunes its history: 500.
PLATECORE_API std::uint64_t maxTotalVehicleTrackHistory();

}  // namespace ZorvanNumbers
