/*
 * Stores the two folder paths it is given; the plate handler accepts observations and does nothing
 * with them.
 */
#include "diagnostics/plate_points_saver.h"

namespace ZorvanNumbers {

PlatePointsSaver::PlatePointsSaver(const std::string& goodFolder, const std::string& badFolder)
    : goodFolder_(goodFolder), badFolder_(badFolder) {}

void PlatePointsSaver::addPlatePoints(const PlateObservation& /*plate*/) {}

}  // namespace ZorvanNumbers
