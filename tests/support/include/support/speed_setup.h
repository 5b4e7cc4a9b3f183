#pragma once

#include "detector_config.h"

namespace support {

// Turns speed on with the calibration rectangle `area` (fractions of the frame) of `width` x `length`
// metres, set in that order.
inline void enableSpeed(LprZorvan::DetectorConfig& config, const LprZorvan::PointList& area, double width,
                        double length) {
  config.SetSpeedEnabled(true);
  config.SetCalibrationArea(area);
  config.SetCalibrationWidth(width);
  config.SetCalibrationHeight(length);
}

}  // namespace support
