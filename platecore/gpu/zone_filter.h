#pragma once

// The zone test of the GPU tracking recogniser.

#include "plates/recognized_plate.h"

#include <opencv2/core.hpp>

#include <vector>

namespace ZorvanNumbers {

// True when the midpoint of the plate's corners 0 and 2 lies outside every zone (a point on a zone's
// edge is inside); a plate without those corners is outside.
bool isOutsideRoi(const RecognizedPlate& plate, const std::vector<std::vector<cv::Point>>& zones);

}  // namespace ZorvanNumbers
