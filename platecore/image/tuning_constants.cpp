/*
 * Defines the values out of line, so changing one recompiles only this source.
 */
#include "image/tuning_constants.h"

namespace ZorvanNumbers {

std::uint64_t plateCornerRefinementRounds() { return 2; }

bool keepTrackTextHistory() { return false; }

std::uint64_t maxTotalVehicleTrackHistory() { return 500; }

}  // namespace ZorvanNumbers
