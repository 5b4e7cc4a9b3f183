#pragma once

#include <opencv2/core.hpp>

#include "plates/plate_candidate.h"

namespace ZorvanNumbers {

// A plate observation together with the images made while reading it.
// Copies share the pixels.
class RecognizedPlate : public PlateCandidate {
 public:
  cv::Mat equalizedPlate;  // rectified and equalised; input of the type and text networks
  cv::Mat thumbnail;       // 80 x 15 blurred plate the tracker compares between frames
  cv::Mat warpedPlate;     // rectified before equalisation; the character boxes are in its pixels
  cv::Mat ocrOutput;       // raw output row of the text network
};

}  // namespace ZorvanNumbers
