#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "api/export.h"
#include "api/frame.h"
#include "api/geometry.h"
#include "api/camera_params.h"

namespace ZorvanNumbers {

class VideoSpeed;

// The speed estimator as the library's clients see it: VideoSpeed behind the public records.
// Every call converts its arguments, forwards, and converts the answer back; refusals (wrong
// calibration state) are VideoSpeed's, logged as warnings with a neutral answer.
//
// Owns its estimator, so it cannot be copied. Not thread-safe.
class PLATECORE_API VehicleVelocity {
 public:
  VehicleVelocity();
  ~VehicleVelocity();
  VehicleVelocity(const VehicleVelocity&) = delete;
  VehicleVelocity& operator=(const VehicleVelocity&) = delete;

  void Init(CameraIntrinsicParams intrinsic, CameraExtrinsicParams extrinsic);

  // Corners in frame pixels, in the order of road (0, 0), (width, 0), (width, length),
  // (0, length).
  void InitWithRect(const std::vector<ZNPoint2f>& imageCorners, float width, float length, int imageWidth,
                    int imageHeight);

  // Road units per second between two plate boxes `elapsed` milliseconds apart.
  double CalculateSpeed(ZNRect previous, ZNRect current, int64_t elapsed);

  bool IsOncomingTraffic(ZNRect previous, ZNRect current);

  // Camera mode: (X, Z) of the road point on plane Y = planeY, truncated toward zero;
  // (0, 0) when refused.
  void BackProjectionOfImagePoint(ZNPoint imagePoint, double planeY, ZNPoint& roadPoint);

  // Camera mode: the image pixel of a road point; (0, 0) when refused.
  void RenderPointToImage(double x, double y, double z, ZNPoint& imagePoint);

  // Rectangle mode: image points to road points and back; empty when refused.
  std::vector<ZNPoint2f> cameraToWorld(const std::vector<ZNPoint2f>& points) const;
  std::vector<ZNPoint2f> worldToCamera(const std::vector<ZNPoint2f>& points) const;

  // A grey copy of a CPU frame with the calibration grid drawn in, label 0. The caller owns
  // the returned pixels and frees them with delete[] on an unsigned char pointer. A GPU or
  // Huawei frame, or a calculator not calibrated, gives a 0 x 0 frame (still to be freed).
  Frame projectGridOnImage(Frame frame);

 private:
  std::unique_ptr<VideoSpeed> impl;
};

}  // namespace ZorvanNumbers
