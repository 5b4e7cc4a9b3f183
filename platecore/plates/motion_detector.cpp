/*
 * Gives the motion detector interface its out-of-line virtual destructor.
 */
#include "plates/motion_detector.h"

namespace ZorvanNumbers {

MotionDetector::~MotionDetector() = default;

}  // namespace ZorvanNumbers
