#pragma once

#include <cstdint>

namespace ZorvanNumbers {

// Refinement passes the recognisers ask of the plate-corner stage: 2.
std::uint64_t plateCornerRefinementRounds();

// Whether the plate tracker keeps its recent texts across finalisations: false.
bool keepTrackTextHistory();

// Stored vehicle boxes above which the vehicle tracker prunes its history: 500.
std::uint64_t maxTotalVehicleTrackHistory();

}  // namespace ZorvanNumbers
