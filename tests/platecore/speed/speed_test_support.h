#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "api/global_logger.h"
#include "speed/video_speed.h"
#include "support/log_recorder.h"

namespace ZorvanNumbers {

// Reaches the calibration state and the private helpers of VideoSpeed.
class VideoSpeedTestAccess {
 public:
  static int mode(const VideoSpeed& s) { return s.calibrationMode; }
  static const cv::Mat& gridMask(const VideoSpeed& s) { return s.gridMask; }
  static const cv::Mat& rotation(const VideoSpeed& s) { return s.rotation; }
  static const cv::Mat& translation(const VideoSpeed& s) { return s.translation; }
  static const cv::Mat& projection(const VideoSpeed& s) { return s.projectionMatrix; }
  static const cv::Mat& homography(const VideoSpeed& s) { return s.homography; }
  static const std::vector<cv::Point2f>& viewPolygon(const VideoSpeed& s) { return s.viewPolygon; }
  static CameraIntrinsicParams intrinsic(const VideoSpeed& s) { return s.intrinsic; }
  static CameraExtrinsicParams extrinsic(const VideoSpeed& s) { return s.extrinsic; }

  static void intersection(double a1, double b1, double c1, double a2, double b2, double c2, double& x, double& y) {
    VideoSpeed::FindIntersectionPoint(a1, b1, c1, a2, b2, c2, x, y);
  }
  static void line(double& a, double& b, double& c, double x1, double y1, double x2, double y2) {
    VideoSpeed::FindEquationCoefficients(a, b, c, x1, y1, x2, y2);
  }
  static void lineByAngle(double& a, double& b, double& c, double angle, double offset) {
    VideoSpeed::FindEqutionCoefficientsByAngleAndOffset(a, b, c, angle, offset);
  }
  static double viewAngle(double size, double focal) { return VideoSpeed::CalculateViewAngle(size, focal); }
  static bool pointScale(VideoSpeed& s, cv::Point p) { return s.checkPointScale(p); }
  static bool pointsForRect(VideoSpeed& s, const std::vector<cv::Point>& points) {
    return s.validatePointsForRect(points);
  }
  static bool insideViewPort(VideoSpeed& s, cv::Point2f p) { return s.IsObjectInsideViewPort(p); }
  static void drawLine(VideoSpeed& s, cv::Mat& image, std::vector<cv::Point> points, int style) {
    s.drawLine(image, points, style, cv::Scalar(255));
  }
};

}  // namespace ZorvanNumbers

namespace speed_test {

// Collects what the library logs while a test runs.
using LogCapture = support::LogRecorder;

// 1000 x 1000 pixels on a 10 x 10 sensor behind a lens of focal length 10: 100 pixels per
// sensor unit, the image centre on the optical axis.
inline ZorvanNumbers::CameraIntrinsicParams squareCamera() {
  ZorvanNumbers::CameraIntrinsicParams p;
  p.imageWidth = 1000;
  p.imageHeight = 1000;
  p.sensorWidth = 10.0;
  p.sensorHeight = 10.0;
  p.focalLength = 10.0;
  return p;
}

inline ZorvanNumbers::CameraExtrinsicParams mounting(double height, double pan, double tilt, double roll) {
  ZorvanNumbers::CameraExtrinsicParams p;
  p.cameraHeight = height;
  p.pan = pan;
  p.tilt = tilt;
  p.roll = roll;
  return p;
}

// The image square (0, 0)-(100, 100) calibrated as a road rectangle of the given size.
inline std::vector<cv::Point2f> unitSquareCorners() {
  return {{0.0f, 0.0f}, {100.0f, 0.0f}, {100.0f, 100.0f}, {0.0f, 100.0f}};
}

}  // namespace speed_test
