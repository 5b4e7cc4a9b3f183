/*
 * Flattens the plate pipeline's records into plain observations for the dataset saver. The
 * candidate conversion does the real work; the plate list and the track conversions apply it to
 * their elements in order, so position i of a result always matches position i of its source. The
 * track conversion also carries over the track's id.
 */
#include "plates/dataset_observation.h"

namespace ZorvanNumbers {

PlateObservation toPlateObservation(const PlateCandidate& candidate) {
  PlateObservation out;
  out.frameLabel = candidate.frameLabel;
  out.plateRect = candidate.plateRect;
  out.corners = candidate.corners;
  out.charScores.reserve(candidate.charScores.size());
  for (const auto& alternatives : candidate.charScores) {
    // Keeps just the first alternative's score. A character without alternatives still gets an
    // entry, 0, so the scores stay aligned with the characters.
    out.charScores.push_back(alternatives.empty() ? 0.0f : alternatives.front().first);
  }
  out.rawText = candidate.rawText();
  out.text = candidate.text();
  return out;
}

std::vector<PlateObservation> toPlateObservations(const std::vector<RecognizedPlate>& plates) {
  std::vector<PlateObservation> out;
  out.reserve(plates.size());
  for (const RecognizedPlate& plate : plates) out.push_back(toPlateObservation(plate));
  return out;
}

TrackObservations toTrackObservations(const PlateTrack& track) {
  TrackObservations out;
  out.id = track.id();
  out.observations.reserve(track.candidates().size());
  for (const PlateCandidate& candidate : track.candidates()) out.observations.push_back(toPlateObservation(candidate));
  return out;
}

std::vector<TrackObservations> toTrackObservations(const std::vector<PlateTrack>& tracks) {
  std::vector<TrackObservations> out;
  out.reserve(tracks.size());
  for (const PlateTrack& track : tracks) out.push_back(toTrackObservations(track));
  return out;
}

}  // namespace ZorvanNumbers
