/*
 * Sets up one of two calibrations: Init builds the matrices from camera parameters, InitWithRect a
 * homography from a known road rectangle. Both check their sizes first, then set the mode, the
 * geometry and finally the grid mask, which is drawn with that geometry.
 */
#include "speed/video_speed.h"

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "speed/speed_log.h"

namespace ZorvanNumbers {

namespace {

constexpr double kPi = 3.14159265358979323846;

double toRadians(double degrees) { return degrees * kPi / 180.0; }

// Infinity and NaN are rejected along with zero and negative values.
bool isPositiveSize(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

// Mode 2 means not calibrated yet.
VideoSpeed::VideoSpeed() : calibrationMode(2), rectLength(0.0f), rectWidth(0.0f), intrinsic(), extrinsic() {}

VideoSpeed::VideoSpeed(const VideoSpeed& other) = default;
VideoSpeed& VideoSpeed::operator=(const VideoSpeed& other) = default;
VideoSpeed::~VideoSpeed() = default;

void VideoSpeed::Init(CameraIntrinsicParams newIntrinsic, CameraExtrinsicParams newExtrinsic) {
  // Rejected parameters leave any earlier calibration in force.
  if (newIntrinsic.imageWidth <= 0 || newIntrinsic.imageHeight <= 0 || !isPositiveSize(newIntrinsic.sensorWidth) ||
      !isPositiveSize(newIntrinsic.sensorHeight) || !isPositiveSize(newIntrinsic.focalLength) ||
      !isPositiveSize(newExtrinsic.cameraHeight)) {
    logSpeedWarning("Vehicle velocity camera params must be finite and positive");
    return;
  }
  // Must precede InitMaskWithGrid, whose projection calls refuse to work in another mode.
  calibrationMode = 0;
  intrinsic = newIntrinsic;
  extrinsic = newExtrinsic;
  InitProjectionMatrix();
  InitMaskWithGrid();
}

void VideoSpeed::InitProjectionMatrix() {
  const double tilt = toRadians(extrinsic.tilt);
  const double pan = toRadians(extrinsic.pan);
  const double roll = toRadians(extrinsic.roll);

  const cv::Mat rx =
      (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
  const cv::Mat ry =
      (cv::Mat_<double>(3, 3) << std::cos(pan), 0, std::sin(pan), 0, 1, 0, -std::sin(pan), 0, std::cos(pan));
  const cv::Mat rz =
      (cv::Mat_<double>(3, 3) << std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1);
  // Pan is applied to a road point first, then roll, then tilt; changing the order changes the
  // view.
  const cv::Mat r = rx * rz * ry;

  const cv::Mat centre = (cv::Mat_<double>(3, 1) << 0, -extrinsic.cameraHeight, 0);
  const cv::Mat t = -r * centre;

  const double f = intrinsic.focalLength;
  // No centre offset here: projections come out relative to the sensor centre, and the pixel
  // conversions add half the sensor size.
  const cv::Mat k = (cv::Mat_<double>(3, 3) << f, 0, 0, 0, f, 0, 0, 0, 1);
  cv::Mat rt;
  cv::hconcat(r, t, rt);

  cameraMatrix = k;
  rotation = r;
  translation = t;
  projectionMatrix = k * rt;
}

void VideoSpeed::InitWithRect(const std::vector<cv::Point2f>& imageCorners, float width, float length, int imageWidth,
                              int imageHeight) {
  if (!isPositiveSize(width) || !isPositiveSize(length) || imageWidth <= 0 || imageHeight <= 0) {
    logSpeedWarning("Vehicle velocity calibration sizes must be finite and positive");
    return;
  }
  calibrationMode = 1;
  rectWidth = width;
  rectLength = length;

  // The image corners must come in this same order around the rectangle.
  const std::vector<cv::Point2f> roadCorners = {{0.0f, 0.0f}, {width, 0.0f}, {width, length}, {0.0f, length}};
  // Method 0 fits all points by least squares, so the threshold, iteration and confidence
  // arguments have no effect.
  homography = cv::findHomography(imageCorners, roadCorners, 0, 3.0, cv::noArray(), 2000, 0.995);
  inverseHomography = homography.inv(cv::DECOMP_LU);

  InitMaskWithGrid2(imageWidth, imageHeight);
}

}  // namespace ZorvanNumbers
