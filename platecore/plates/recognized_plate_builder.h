#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

// Makes `out` a new plate record for one plate of an 8-bit grey frame: the plate rectangle, the
// corners (top-left, top-right, bottom-right, bottom-left), the plate warped onto `warpSize`
// (bicubic, black border), its histogram-equalised copy, an 80 x 15 blurred thumbnail of that and the
// context rectangle (the plate grown by twice its size, at least 100 pixels, inside the frame).
// With `keepFrame` the record shares the frame's pixels.
void buildRecognizedPlate(RecognizedPlate& out, const cv::Rect& plateRect, const cv::Mat& frame,
                          const std::vector<cv::Point2f>& corners, bool keepFrame, cv::Size warpSize);

}  // namespace ZorvanNumbers
