/*
 * Turns plate rectangles into speeds and converts points between image and road. The calibration
 * mode picks the method: mode 0 intersects viewing rays with a horizontal plane using the camera
 * matrices, mode 1 applies a homography, and otherwise the speed is 0 with a warning. The
 * conversions check the mode themselves, so the matrices of one calibration are not used under the
 * other. The line and angle helpers at the end are plain geometry that does not depend on the
 * mode.
 */
#include "speed/video_speed.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/pixel_cast.h"
#include "speed/speed_log.h"

namespace ZorvanNumbers {

namespace {

const char* const kNotInitialized = "Vehicle velocity module is not initialized";
const char* const kNotActivated = "Vehicle speed module not activated";
const char* const kNeedsCameraParams = "Vehicle velocity module must be initialized by camera params";
const char* const kNeedsRect = "Vehicle velocity module must be initialized by rect";

}  // namespace

double VideoSpeed::CalculateSpeed(cv::Rect previous, cv::Rect current, int64_t elapsed) {
  if (calibrationMode == 0) return CalculateSpeed1(previous, current, elapsed);
  if (calibrationMode == 1) return CalculateSpeed2(previous, current, elapsed);
  logSpeedWarning(kNotInitialized);
  return 0.0;
}

// Moves both centres onto the plane at planeY and measures only x and z, since y is the same for
// both. A distance of 2 over an elapsed value of 100 gives 2 / 100 * 1000 = 20.
double VideoSpeed::CalculateSpeed1(cv::Rect previous, cv::Rect current, int64_t elapsed) {
  // The plate sits lower on an oncoming vehicle's front than on a leaving one's back.
  const double planeY = IsOncomingTraffic(previous, current) ? -0.35 : -0.575;

  const cv::Point previousCentre(previous.x + previous.width / 2, previous.y + previous.height / 2);
  const cv::Point currentCentre(current.x + current.width / 2, current.y + current.height / 2);

  cv::Point3d previousRoad;
  cv::Point3d currentRoad;
  BackProjectionOfImagePoint(previousCentre, planeY, previousRoad);
  BackProjectionOfImagePoint(currentCentre, planeY, currentRoad);

  const double distance =
      DistBetweenPoints(cv::Point2d(previousRoad.x, previousRoad.z), cv::Point2d(currentRoad.x, currentRoad.z));
  return distance / static_cast<double>(elapsed) * 1000.0;
}

// Same formula as CalculateSpeed1, but the centres keep their half pixels and reach the road
// through the homography, so no plate height enters.
double VideoSpeed::CalculateSpeed2(cv::Rect previous, cv::Rect current, int64_t elapsed) {
  const std::vector<cv::Point2f> centres = {{previous.x + previous.width * 0.5f, previous.y + previous.height * 0.5f},
                                            {current.x + current.width * 0.5f, current.y + current.height * 0.5f}};
  const std::vector<cv::Point2f> road = cameraToWorld(centres);
  const float distance = DistBetweenPoints(road[0], road[1]);
  return static_cast<double>(distance) / static_cast<double>(elapsed) * 1000.0;
}

// In mode 0 a vehicle is oncoming when its depth on the road plane (y = 0) shrinks. In mode 1 it
// is oncoming when the top edge of its rectangle moves down the image. No movement counts as not
// oncoming.
bool VideoSpeed::IsOncomingTraffic(cv::Rect previous, cv::Rect current) {
  if (calibrationMode == 0) {
    const cv::Point previousCentre(truncateToInt(previous.x + previous.width * 0.5),
                                   truncateToInt(previous.y + previous.height * 0.5));
    const cv::Point currentCentre(truncateToInt(current.x + current.width * 0.5),
                                  truncateToInt(current.y + current.height * 0.5));
    cv::Point3d previousRoad;
    cv::Point3d currentRoad;
    BackProjectionOfImagePoint(previousCentre, 0.0, previousRoad);
    BackProjectionOfImagePoint(currentCentre, 0.0, currentRoad);
    return previousRoad.z > currentRoad.z;
  }
  if (calibrationMode == 1) return previous.y < current.y;
  logSpeedWarning(kNotActivated);
  return false;
}

// Follows the ray from the camera centre through the pixel to the plane y = planeY. In any other
// mode roadPoint is left as the caller set it, so callers should initialise it.
void VideoSpeed::BackProjectionOfImagePoint(cv::Point imagePoint, double planeY, cv::Point3d& roadPoint) {
  if (calibrationMode != 0) {
    logSpeedWarning(kNeedsCameraParams);
    return;
  }
  // Pixel to sensor coordinates relative to the sensor centre.
  const double xs = imagePoint.x / (intrinsic.imageWidth / intrinsic.sensorWidth) - intrinsic.sensorWidth * 0.5;
  // With 1080 rows on a sensor 4 high, row 270 gives 270 / 270 - 2 = -1, that is, 1 above the
  // sensor centre.
  const double ys = imagePoint.y / (intrinsic.imageHeight / intrinsic.sensorHeight) - intrinsic.sensorHeight * 0.5;
  const cv::Mat q = (cv::Mat_<double>(3, 1) << xs, ys, 1.0);

  // Undoes translation = -rotation * centre to recover the camera position, whose y is minus the
  // camera height because y points down.
  const cv::Mat centre = -rotation.inv(cv::DECOMP_LU) * translation;
  const cv::Mat kr = cameraMatrix * rotation;
  const cv::Mat direction = kr.inv(cv::DECOMP_LU) * q;

  // Plane normal (0, 1, 0).
  const double s = (planeY - centre.at<double>(1)) / direction.at<double>(1);
  // s scales the ray so that its y reaches planeY: for a camera 6 above the road and planeY -0.35,
  // the ray must descend -0.35 + 6 = 5.65.
  roadPoint.x = centre.at<double>(0) + s * direction.at<double>(0);
  roadPoint.y = centre.at<double>(1) + s * direction.at<double>(1);
  roadPoint.z = centre.at<double>(2) + s * direction.at<double>(2);
}

// The reverse of BackProjectionOfImagePoint, cut to whole pixels. In any other mode imagePoint is
// left unchanged.
void VideoSpeed::RenderPointToImage(double x, double y, double z, cv::Point& imagePoint) {
  if (calibrationMode != 0) {
    logSpeedWarning(kNeedsCameraParams);
    return;
  }
  const cv::Mat road = (cv::Mat_<double>(4, 1) << x, y, z, 1.0);
  const cv::Mat m = projectionMatrix * road;
  const double w = m.at<double>(2);
  const double u = m.at<double>(0) / w;
  const double v = m.at<double>(1) / w;
  // A point in the camera's focal plane (w = 0) saturates instead of overflowing.
  imagePoint.x = truncateToInt((intrinsic.sensorWidth * 0.5 + u) * (intrinsic.imageWidth / intrinsic.sensorWidth));
  // A v of 1 on a sensor 4 high with 1080 rows gives (2 + 1) * 270 = 810.
  imagePoint.y = truncateToInt((intrinsic.sensorHeight * 0.5 + v) * (intrinsic.imageHeight / intrinsic.sensorHeight));
}

// Returns one road point per image point in the same order, or an empty list in any other mode, so
// check the size before indexing.
std::vector<cv::Point2f> VideoSpeed::cameraToWorld(const std::vector<cv::Point2f>& points) const {
  if (calibrationMode != 1) {
    logSpeedWarning(kNeedsRect);
    return {};
  }
  std::vector<cv::Point2f> road;
  if (!points.empty()) cv::perspectiveTransform(points, road, homography);
  return road;
}

std::vector<cv::Point2f> VideoSpeed::worldToCamera(const std::vector<cv::Point2f>& points) const {
  if (calibrationMode != 1) {
    logSpeedWarning(kNeedsRect);
    return {};
  }
  std::vector<cv::Point2f> image;
  if (!points.empty()) cv::perspectiveTransform(points, image, inverseHomography);
  return image;
}

float VideoSpeed::DistBetweenPoints(cv::Point2f a, cv::Point2f b) {
  const float dy = a.y - b.y;
  const float dx = a.x - b.x;
  return std::sqrt(dy * dy + dx * dx);
}

double VideoSpeed::DistBetweenPoints(cv::Point2d a, cv::Point2d b) {
  const double dy = a.y - b.y;
  const double dx = a.x - b.x;
  return std::sqrt(dy * dy + dx * dx);
}

// Full opening angle in radians: a size of twice the focal length gives 2 * atan(1), a right
// angle.
double VideoSpeed::CalculateViewAngle(double size, double focalLength) {
  return 2.0 * std::atan(size / (2.0 * focalLength));
}

// Gives a*x + b*y + c = 0 through both points: (0, 1) and (2, 3) give -2x + 2y - 2 = 0. Two equal
// points make all three coefficients zero.
void VideoSpeed::FindEquationCoefficients(double& a, double& b, double& c, double x1, double y1, double x2, double y2) {
  a = y1 - y2;
  b = x2 - x1;
  c = x1 * y2 - y1 * x2;
}

// Describes the line y = offset - tan(angle) * x, the same one that topViewLineEnds draws.
void VideoSpeed::FindEqutionCoefficientsByAngleAndOffset(double& a, double& b, double& c, double angle, double offset) {
  a = std::tan(angle);
  b = 1.0;
  c = -offset;
}

// Cramer's rule on the two line equations. Parallel lines make d zero, so they have no finite
// crossing.
void VideoSpeed::FindIntersectionPoint(double a1, double b1, double c1, double a2, double b2, double c2, double& x,
                                       double& y) {
  const double d = a1 * b2 - b1 * a2;
  x = -(c1 * b2 - b1 * c2) / d;
  y = -(a1 * c2 - c1 * a2) / d;
}

// The test returns 1 strictly inside and 0 on the edge, so a point on the border counts as
// outside.
bool VideoSpeed::IsObjectInsideViewPort(cv::Point2f roadPoint) {
  if (viewPolygon.empty()) return false;
  return cv::pointPolygonTest(viewPolygon, roadPoint, false) == 1.0;
}

// The limit lies on both sides of zero: a height of 1080 accepts y from -1619 to 1619. Converting
// to double first keeps abs from overflowing on the lowest int.
bool VideoSpeed::checkPointScale(const cv::Point& point) {
  return std::abs(static_cast<double>(point.x)) < 1.5 * intrinsic.imageWidth &&
         std::abs(static_cast<double>(point.y)) < 1.5 * intrinsic.imageHeight;
}

bool VideoSpeed::validatePointsForRect(const std::vector<cv::Point>& points) {
  for (const cv::Point& point : points) {
    if (!checkPointScale(point)) return false;
  }
  return true;
}

// Evaluates the line at x = a / 2 and x = -a / 2 with both axes flipped, so the first end lands in
// column 0. With a = 20, b = 100, scale 4, angle 0 and offset 30 the ends are (0, 280) and (80,
// 280).
void topViewLineEnds(int a, int b, double scale, double angle, double offset, cv::Point& first, cv::Point& second) {
  const auto end = [&](double x) {
    const double y = std::tan(-angle) * x + offset;
    return cv::Point(truncateToInt((a * 0.5 - x) * scale), truncateToInt((b - y) * scale));
  };
  first = end(a * 0.5);
  second = end((-a) * 0.5);
}

}  // namespace ZorvanNumbers
