#pragma once

#include <string>

namespace ZorvanNumbers {

class PlateTrack;

// Index of the track's best reading: the vehicle around the plate most inside
// the frame, a large plate and a text close to the consensus `fullText`.
// The earliest of equal scores wins.
int selectBestPlateIndex(const std::string& fullText, const PlateTrack& track);

}  // namespace ZorvanNumbers
