#pragma once

#include <vector>

#include "diagnostics/plate_observation.h"
#include "plates/plate_candidate.h"
#include "plates/plate_track.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

// The plain data that the dataset saver reads of the plate pipeline's records.
PlateObservation toPlateObservation(const PlateCandidate& candidate);
std::vector<PlateObservation> toPlateObservations(const std::vector<RecognizedPlate>& plates);
TrackObservations toTrackObservations(const PlateTrack& track);
std::vector<TrackObservations> toTrackObservations(const std::vector<PlateTrack>& tracks);

}  // namespace ZorvanNumbers
