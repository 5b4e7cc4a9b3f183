#include "speed/video_speed.h"

#include <cmath>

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

bool nearMultipleOfTen(int v, int within) {
  const int r = v % 10;
  return r <= within || r >= 10 - within;
}

TEST(CalibrationGrid, RectangleGridMarksEveryRoadUnit) {
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  const cv::Mat& mask = Access::gridMask(speed);
  ASSERT_EQ(mask.type(), CV_8UC1);
  ASSERT_EQ(mask.size(), cv::Size(200, 200));

  // One road unit is 10 pixels: bright lines on rows and columns 0, 10, ..., 190, a dark rim
  // two pixels off them, the background between. The lines along road y (image columns) are
  // drawn last, so their rims cut the row lines where they cross.
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 200; ++j) {
      const int v = mask.at<uchar>(i, j);
      if (j % 10 == 0 || (i % 10 == 0 && !nearMultipleOfTen(j, 2))) {
        ASSERT_EQ(v, 255) << i << "," << j;
      } else if (!nearMultipleOfTen(i, 2) && !nearMultipleOfTen(j, 2)) {
        ASSERT_EQ(v, 1) << i << "," << j;
      } else if (!nearMultipleOfTen(i, 1) && !nearMultipleOfTen(j, 1)) {
        ASSERT_EQ(v, 0) << i << "," << j;
      }
    }
  }
}

TEST(CalibrationGrid, CameraAboveTheHorizonGetsAFiniteViewPolygon) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));
  const std::vector<cv::Point2f>& polygon = Access::viewPolygon(speed);
  ASSERT_EQ(polygon.size(), 4u);
  EXPECT_EQ(polygon[0], cv::Point2f(-20.0f, 200.0f));
  EXPECT_EQ(polygon[1], cv::Point2f(20.0f, 200.0f));
  // The bottom corners, 5 sensor units below the axis, meet the road 10 ahead.
  EXPECT_NEAR(polygon[2].x, 5.0f, 1e-5f);
  EXPECT_NEAR(polygon[2].y, 10.0f, 1e-5f);
  EXPECT_NEAR(polygon[3].x, -5.0f, 1e-5f);
  EXPECT_NEAR(polygon[3].y, 10.0f, 1e-5f);
}

TEST(CalibrationGrid, DepthLinesKeepTheirLabelsApart) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));
  const cv::Mat& mask = Access::gridMask(speed);
  // Level camera: road depth Z lies on row 500 + 5000 / Z. Z 11 (row 954) and 13 (row 884)
  // have labels more than 40 px apart; Z 12 (row 916) would crowd Z 11 and is left out.
  // Column 541 lies between the lateral lines X = 0 and X = 1 on those rows.
  EXPECT_EQ(mask.at<uchar>(954, 541), 255);
  EXPECT_EQ(mask.at<uchar>(916, 541), 1);
  EXPECT_EQ(mask.at<uchar>(884, 541), 255);
  // The labels sit at the right edge.
  EXPECT_EQ(mask.at<uchar>(916, 400), 1);
}

TEST(CalibrationGrid, LateralLinesStayWithinFiftyUnits) {
  // A sensor 200 wide on a level camera sees the road from X -100 to 100 at the bottom edge.
  CameraIntrinsicParams wide = squareCamera();
  wide.sensorWidth = 200.0;
  VideoSpeed speed;
  speed.Init(wide, mounting(5.0, 0.0, 0.0, 0.0));
  const cv::Mat& mask = Access::gridMask(speed);
  // Row 722 (between the depth lines 22 and 23): lateral line X sits at column 500 + 2.22 X.
  // X = -50 is drawn; nothing further left.
  EXPECT_EQ(mask.at<uchar>(722, 389), 255);
  for (int j = 0; j < 386; ++j) ASSERT_NE(mask.at<uchar>(722, j), 255) << j;
}

TEST(CalibrationGrid, CameraJustBelowTheHorizonStillGetsABoundedGrid) {
  // The upper image edge looks a hair below the horizon: its corners meet the road very far
  // away. The calibration must still finish with a grid.
  const double halfViewDegrees = std::atan(0.5) * 180.0 / 3.14159265358979323846;
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, halfViewDegrees + 1e-9, 0.0));
  const std::vector<cv::Point2f>& polygon = Access::viewPolygon(speed);
  ASSERT_EQ(polygon.size(), 4u);
  EXPECT_GT(polygon[0].y, 1e6f);
  EXPECT_GT(cv::countNonZero(Access::gridMask(speed) == 255), 0);
}

TEST(CalibrationGrid, CamerasFacingAwayFromTheRoadStillCalibrate) {
  // Looking up, upside down or rolled, parts of the image never meet the road: the grid
  // meets points behind the camera and in its focal plane, and must neither fail nor hang.
  const double nan = std::nan("");
  const double angles[][3] = {{0, -30, 0}, {0, -89, 90}, {0, 180, 45}, {20, 1e-7, 45}, {nan, 10, 0}};
  for (const auto& a : angles) {
    VideoSpeed speed;
    speed.Init(squareCamera(), mounting(5.0, a[0], a[1], a[2]));
    EXPECT_EQ(Access::mode(speed), 0);
    EXPECT_EQ(Access::gridMask(speed).size(), cv::Size(1000, 1000));
  }
}

TEST(CalibrationGrid, RectangleInTinyUnitsStillGetsABoundedGrid) {
  // Sizes this large in float make a step of 1 vanish; the grid must still end.
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 1e8f, 1e8f, 160, 120);
  EXPECT_EQ(Access::mode(speed), 1);
  EXPECT_EQ(Access::gridMask(speed).size(), cv::Size(160, 120));
}

TEST(CalibrationGrid, ProjectOnImageNeedsACalibration) {
  LogCapture capture;
  VideoSpeed speed;
  EXPECT_TRUE(speed.projectGridOnImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(7))).empty());
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0].first, 1);
  EXPECT_EQ(capture.lines[0].second, "Vehicle velocity module is not initialized");
}

TEST(CalibrationGrid, ProjectOnImageGivesAGreyCopyWithTheGrid) {
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);

  const cv::Mat bgr(200, 200, CV_8UC3, cv::Scalar(100, 100, 100));
  const cv::Mat grey(200, 200, CV_8UC1, cv::Scalar(100));
  const cv::Mat bgra(200, 200, CV_8UC4, cv::Scalar(100, 100, 100, 255));
  for (const cv::Mat& input : {bgr, grey, bgra}) {
    const cv::Mat before = input.clone();
    const cv::Mat result = speed.projectGridOnImage(input);
    ASSERT_EQ(result.type(), CV_8UC1);
    ASSERT_EQ(result.size(), input.size());
    EXPECT_EQ(result.at<uchar>(10, 55), 255);  // line
    EXPECT_EQ(result.at<uchar>(12, 55), 0);    // rim
    EXPECT_EQ(result.at<uchar>(15, 55), 100);  // background shows the image
    EXPECT_EQ(cv::norm(input, before, cv::NORM_INF), 0.0);
  }

  // An image larger than the grid takes the grid where the grid reaches.
  const cv::Mat large = speed.projectGridOnImage(cv::Mat(300, 260, CV_8UC1, cv::Scalar(100)));
  ASSERT_EQ(large.size(), cv::Size(260, 300));
  EXPECT_EQ(large.at<uchar>(190, 190), 255);
  EXPECT_EQ(large.at<uchar>(250, 250), 100);
}

TEST(CalibrationGrid, DrawLineStyles) {
  VideoSpeed speed;
  const std::vector<cv::Point> points = {{10, 10}, {50, 10}, {50, 50}};
  struct Case {
    int style;
    cv::Point drawn;
    cv::Point blank;
  };
  const Case cases[] = {
      {0, {50, 30}, {30, 30}},  // open polyline: 0-1 and 1-2, not 2-0
      {1, {30, 10}, {50, 30}},  // pairs only: 0-1; the unpaired point 2 gives nothing
      {2, {50, 52}, {30, 10}},  // dots
      {3, {50, 30}, {50, 45}},  // segment 0-1 and a dot at the midpoint of points 1 and 2
      {7, {-1, -1}, {10, 10}},  // unknown style: nothing
  };
  for (const Case& c : cases) {
    cv::Mat image(64, 64, CV_8UC1, cv::Scalar(0));
    Access::drawLine(speed, image, points, c.style);
    if (c.drawn.x >= 0) {
      EXPECT_EQ(image.at<uchar>(c.drawn), 255) << "style " << c.style;
    }
    EXPECT_EQ(image.at<uchar>(c.blank), 0) << "style " << c.style;
  }
  cv::Mat image(64, 64, CV_8UC1, cv::Scalar(0));
  Access::drawLine(speed, image, {{5, 5}}, 1);
  Access::drawLine(speed, image, {}, 0);
  EXPECT_EQ(cv::countNonZero(image), 0);
}

}  // namespace
}  // namespace ZorvanNumbers
