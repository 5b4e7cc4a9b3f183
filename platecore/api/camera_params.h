#pragma once

#include <cstdint>

#include "api/export.h"

namespace ZorvanNumbers {

// What the camera sees: image size in pixels, the sensor area that image covers and the
// focal length, both sensor sizes and the focal length in one unit (millimetres, say).
struct PLATECORE_API CameraIntrinsicParams {
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  double sensorWidth = 0.0;
  double sensorHeight = 0.0;
  double focalLength = 0.0;
};

// Where the camera is: its height above the road (the unit every road distance comes out in)
// and its rotations in degrees, about the vertical axis Y (pan), the horizontal axis X (tilt,
// positive when looking down) and the optical axis Z (roll).
struct PLATECORE_API CameraExtrinsicParams {
  double cameraHeight = 0.0;
  double pan = 0.0;
  double tilt = 0.0;
  double roll = 0.0;
};

}  // namespace ZorvanNumbers
