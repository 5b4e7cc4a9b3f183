/*
 * Drives VideoSpeed through its two kinds of calibration and checks its internal state through
 * Access. Init works from camera and mounting parameters and leaves mode 0, InitWithRect works
 * from four image corners with a road size and leaves mode 1, and a fresh object is in mode 2. The
 * last accepted call decides the mode, while a call refused for its sizes leaves the earlier
 * calibration usable. Road y points down, so a camera at height h has its centre at y = -h.
 */
#include "speed/video_speed.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "speed_test_support.h"

namespace ZorvanNumbers {
namespace {

using speed_test::LogCapture;
using speed_test::mounting;
using speed_test::squareCamera;
using speed_test::unitSquareCorners;
using Access = VideoSpeedTestAccess;

// Gives the largest absolute difference over the elements, so comparing it with 0.0 demands exact
// equality, while a small bound leaves room for rounding.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(VideoSpeedCalibration, NewObjectIsNotCalibrated) {
  VideoSpeed speed;
  EXPECT_EQ(Access::mode(speed), 2);
  EXPECT_TRUE(Access::gridMask(speed).empty());
  EXPECT_TRUE(Access::viewPolygon(speed).empty());
}

TEST(VideoSpeedCalibration, LevelCameraHasIdentityRotationAndHeightTranslation) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));

  EXPECT_EQ(Access::mode(speed), 0);
  EXPECT_EQ(maxDifference(Access::rotation(speed), cv::Mat::eye(3, 3, CV_64F)), 0.0);
  const cv::Mat t = (cv::Mat_<double>(3, 1) << 0, 5, 0);
  EXPECT_EQ(maxDifference(Access::translation(speed), t), 0.0);
  // This is K [R | t] with R the identity and t = (0, 5, 0): the diagonal factor 10 times the
  // height 5 gives the 50 in the second row.
  const cv::Mat p = (cv::Mat_<double>(3, 4) << 10, 0, 0, 0, 0, 10, 0, 50, 0, 0, 1, 0);
  EXPECT_EQ(maxDifference(Access::projection(speed), p), 0.0);
  EXPECT_EQ(Access::gridMask(speed).size(), cv::Size(1000, 1000));
  EXPECT_EQ(Access::viewPolygon(speed).size(), 4u);
}

TEST(VideoSpeedCalibration, TiltOfNinetyLooksStraightDown) {
  VideoSpeed speed;
  // The third mounting value is the tilt. At 90 degrees the third row of the X rotation, (0, sin
  // t, cos t), becomes (0, 1, 0), which is straight down because road y grows downwards.
  speed.Init(squareCamera(), mounting(5.0, 0.0, 90.0, 0.0));
  // The optical axis in road coordinates is the third row of R.
  const cv::Mat axis = Access::rotation(speed).row(2);
  EXPECT_NEAR(axis.at<double>(0), 0.0, 1e-12);
  EXPECT_NEAR(axis.at<double>(1), 1.0, 1e-12);
  EXPECT_NEAR(axis.at<double>(2), 0.0, 1e-12);
}

TEST(VideoSpeedCalibration, RotationsComposeAsXThenZThenY) {
  VideoSpeed speed;
  // Three different non-zero angles are needed here: matrix products do not commute, so a changed
  // order of rotations or swapped angles would alter the result.
  speed.Init(squareCamera(), mounting(4.0, 30.0, 20.0, 10.0));
  const double rad = 3.14159265358979323846 / 180.0;
  const double t = 20 * rad, p = 30 * rad, r = 10 * rad;
  const cv::Mat rx = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t));
  const cv::Mat ry = (cv::Mat_<double>(3, 3) << std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p));
  const cv::Mat rz = (cv::Mat_<double>(3, 3) << std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
  EXPECT_LT(maxDifference(Access::rotation(speed), rx * rz * ry), 1e-15);
  // The camera centre -R^-1 t stays above the road origin.
  const cv::Mat centre = -Access::rotation(speed).inv() * Access::translation(speed);
  EXPECT_NEAR(centre.at<double>(0), 0.0, 1e-12);
  EXPECT_NEAR(centre.at<double>(1), -4.0, 1e-12);
  EXPECT_NEAR(centre.at<double>(2), 0.0, 1e-12);
}

TEST(VideoSpeedCalibration, RepeatedInitGivesIdenticalMatrices) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(6.0, 5.0, 25.0, -3.0));
  // Cloned because copying a cv::Mat shares its pixels; without a separate buffer the second Init
  // could overwrite the values it is to be compared with.
  const cv::Mat first = Access::projection(speed).clone();
  const cv::Mat firstMask = Access::gridMask(speed).clone();
  speed.Init(squareCamera(), mounting(6.0, 5.0, 25.0, -3.0));
  EXPECT_EQ(maxDifference(Access::projection(speed), first), 0.0);
  EXPECT_EQ(maxDifference(Access::gridMask(speed), firstMask), 0.0);
}

TEST(VideoSpeedCalibration, RectAfterInitSwitchesModeAndKeepsCameraRecords) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 1.0, 2.0, 3.0));
  speed.InitWithRect(unitSquareCorners(), 1.0f, 1.0f, 320, 240);

  EXPECT_EQ(Access::mode(speed), 1);
  // The camera records written by Init survive InitWithRect, while the grid mask takes the image
  // size given with the rectangle.
  EXPECT_EQ(Access::intrinsic(speed).imageWidth, 1000);
  EXPECT_EQ(Access::extrinsic(speed).roll, 3.0);
  EXPECT_EQ(Access::gridMask(speed).size(), cv::Size(320, 240));

  // The image point (50, 50) lands in the middle of the 1 x 1 road rectangle, so 100 pixels
  // correspond to one road unit here.
  const std::vector<cv::Point2f> road = speed.cameraToWorld({{50.0f, 50.0f}});
  ASSERT_EQ(road.size(), 1u);
  EXPECT_NEAR(road[0].x, 0.5f, 1e-6f);
  EXPECT_NEAR(road[0].y, 0.5f, 1e-6f);

  speed.Init(squareCamera(), mounting(5.0, 1.0, 2.0, 3.0));
  EXPECT_EQ(Access::mode(speed), 0);
}

TEST(VideoSpeedCalibration, CopyStartsInTheStateOfItsSource) {
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  VideoSpeed copy(speed);
  EXPECT_EQ(Access::mode(copy), 1);
  // On a 10 x 10 road rectangle one pixel is 0.1 units, so a box moved by 40 pixels travels 4
  // units, and with 1000 as the time argument the speed is 4.0.
  EXPECT_DOUBLE_EQ(copy.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 1000), 4.0);

  VideoSpeed assigned;
  assigned = speed;
  EXPECT_EQ(Access::mode(assigned), 1);
}

TEST(VideoSpeedCalibration, BadCornersLeaveOpenCvError) {
  VideoSpeed speed;
  const std::vector<cv::Point2f> three = {{0, 0}, {100, 0}, {100, 100}};
  EXPECT_THROW(speed.InitWithRect(three, 1.0f, 1.0f, 100, 100), cv::Exception);
  // Four points are enough in number, but on one line they span no area and define no perspective
  // mapping. The OpenCV exception reaches the caller.
  const std::vector<cv::Point2f> collinear = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  EXPECT_THROW(speed.InitWithRect(collinear, 1.0f, 1.0f, 100, 100), cv::Exception);
}

// Sizes that would make the grid loop without end, or that mean nothing, are refused: the
// object keeps its state and a warning is logged.
TEST(VideoSpeedCalibration, RefusesSizesThatAreNotFiniteAndPositive) {
  // NaN needs its own case because every ordered comparison with it is false, so a plain test for
  // "less than or equal to zero" would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct RectCase {
    float width, length;
    int imageWidth, imageHeight;
  };
  const RectCase rectCases[] = {{nan, 1, 100, 100}, {1, inf, 100, 100}, {0, 1, 100, 100},
                                {1, -2, 100, 100},  {1, 1, 0, 100},     {1, 1, 100, -1}};
  for (const RectCase& c : rectCases) {
    // A new capture and a new object for each case, so that exactly one warning is counted and
    // mode 2 shows that nothing was calibrated.
    LogCapture capture;
    VideoSpeed speed;
    speed.InitWithRect(unitSquareCorners(), c.width, c.length, c.imageWidth, c.imageHeight);
    EXPECT_EQ(Access::mode(speed), 2) << c.width << " " << c.length;
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].first, 1);
    EXPECT_EQ(capture.lines[0].second, "Vehicle velocity calibration sizes must be finite and positive");
  }

  VideoSpeed speed;
  // The second half starts from a working rectangle calibration, so a refused Init has a state to
  // preserve: mode must stay 1 rather than become 0 or 2.
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  // Each pass spoils a single field of otherwise valid parameters, which proves that each of the
  // six is checked by itself.
  for (int field = 0; field < 6; ++field) {
    CameraIntrinsicParams in = squareCamera();
    CameraExtrinsicParams ex = mounting(5.0, 0.0, 10.0, 0.0);
    switch (field) {
      case 0:
        in.imageWidth = 0;
        break;
      case 1:
        in.imageHeight = -5;
        break;
      case 2:
        in.sensorWidth = dnan;
        break;
      case 3:
        in.sensorHeight = 0.0;
        break;
      case 4:
        in.focalLength = -1.0;
        break;
      case 5:
        ex.cameraHeight = std::numeric_limits<double>::infinity();
        break;
    }
    LogCapture capture;
    speed.Init(in, ex);
    EXPECT_EQ(Access::mode(speed), 1) << "field " << field;
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].second, "Vehicle velocity camera params must be finite and positive");
  }
  // After six refused calls the rectangle mapping still gives the same speed as before, so more
  // than the mode number was kept.
  EXPECT_DOUBLE_EQ(speed.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 1000), 4.0);
}

}  // namespace
}  // namespace ZorvanNumbers
