#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "api/camera_params.h"

namespace ZorvanNumbers {

// Speed of a vehicle from two boxes around it in two frames, on a road taken as a plane.
//
// Calibrated either from camera parameters (Init: a pinhole model, road frame X right, Y down,
// Z away from the camera, the road is Y = 0) or from a rectangle of known size lying on the road
// (InitWithRect: a homography between image and road; the rectangle spans road x 0..width and
// road y 0..length). Each calibration also draws a grid of road lines into a mask that
// projectGridOnImage lays over a camera image.
//
// Calls made in the wrong calibration state log a warning and give a neutral answer. Not
// thread-safe.
class VideoSpeed {
 public:
  VideoSpeed();
  VideoSpeed(const VideoSpeed& other);
  VideoSpeed& operator=(const VideoSpeed& other);
  ~VideoSpeed();

  // Camera-parameter calibration. Image and sensor sizes, focal length and camera height
  // must be finite and positive; otherwise the call is refused with a warning and the object
  // keeps its state.
  void Init(CameraIntrinsicParams intrinsic, CameraExtrinsicParams extrinsic);

  // Reference-rectangle calibration: imageCorners[i] is the image position of road corner i of
  // (0, 0), (width, 0), (width, length), (0, length). Needs four corners, no three on a line
  // (OpenCV's error otherwise). Sizes must be finite and positive, else refused as for Init.
  void InitWithRect(const std::vector<cv::Point2f>& imageCorners, float width, float length, int imageWidth,
                    int imageHeight);

  // Road units per second between two boxes `elapsed` milliseconds apart; 0.0 when not
  // calibrated.
  double CalculateSpeed(cv::Rect previous, cv::Rect current, int64_t elapsed);

  // Whether the vehicle comes towards the camera.
  bool IsOncomingTraffic(cv::Rect previous, cv::Rect current);

  // Camera mode: the road point seen at an image pixel on the plane Y = planeY.
  void BackProjectionOfImagePoint(cv::Point imagePoint, double planeY, cv::Point3d& roadPoint);

  // Camera mode: the image pixel of a road point.
  void RenderPointToImage(double x, double y, double z, cv::Point& imagePoint);

  // Rectangle mode: image points to road points and back.
  std::vector<cv::Point2f> cameraToWorld(const std::vector<cv::Point2f>& points) const;
  std::vector<cv::Point2f> worldToCamera(const std::vector<cv::Point2f>& points) const;

  static float DistBetweenPoints(cv::Point2f a, cv::Point2f b);
  static double DistBetweenPoints(cv::Point2d a, cv::Point2d b);

  // A grey copy of `image` with the calibration grid drawn in; empty when not calibrated.
  cv::Mat projectGridOnImage(cv::Mat image);

 private:
  friend class VideoSpeedTestAccess;

  void InitProjectionMatrix();
  void InitMaskWithGrid();
  void InitMaskWithGrid2(int imageWidth, int imageHeight);
  void drawLine(cv::Mat& image, std::vector<cv::Point>& points, int style, const cv::Scalar& colour);

  double CalculateSpeed1(cv::Rect previous, cv::Rect current, int64_t elapsed);
  double CalculateSpeed2(cv::Rect previous, cv::Rect current, int64_t elapsed);

  static double CalculateViewAngle(double size, double focalLength);
  static void FindEquationCoefficients(double& a, double& b, double& c, double x1, double y1, double x2, double y2);
  static void FindEqutionCoefficientsByAngleAndOffset(double& a, double& b, double& c, double angle, double offset);
  static void FindIntersectionPoint(double a1, double b1, double c1, double a2, double b2, double c2, double& x,
                                    double& y);

  bool IsObjectInsideViewPort(cv::Point2f roadPoint);
  bool checkPointScale(const cv::Point& point);
  bool validatePointsForRect(const std::vector<cv::Point>& points);

  // 2 not calibrated, 0 camera parameters, 1 reference rectangle.
  int32_t calibrationMode;
  cv::Mat homography;         // image -> road (rectangle mode)
  cv::Mat inverseHomography;  // road -> image (rectangle mode)
  float rectLength;
  float rectWidth;
  CameraIntrinsicParams intrinsic;
  CameraExtrinsicParams extrinsic;
  cv::Mat gridMask;                      // 1 background, 0 line rim, 255 line core
  cv::Mat projectionMatrix;              // P = K [R | t]
  cv::Mat cameraMatrix;                  // K, to sensor units
  cv::Mat rotation;                      // R
  cv::Mat translation;                   // t
  std::vector<cv::Point2f> viewPolygon;  // road (X, Z) outline of what the camera sees
};

// Ends, across the full width, of the line y = tan(-angle) * x + offset in a top view of a road
// section `a` wide and `b` long drawn at `scale` pixels per road unit.
void topViewLineEnds(int a, int b, double scale, double angle, double offset, cv::Point& first, cv::Point& second);

}  // namespace ZorvanNumbers
