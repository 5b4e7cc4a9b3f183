/*
 * Checks VideoSpeed in its two calibration modes: from an image rectangle of known road size, and
 * from camera parameters. Calls made without the matching calibration must log one warning and
 * return a neutral answer. The calibrated tests then compare projections, travel direction and
 * speed with values worked out by hand or by a separate matrix. Speed depends on the other two
 * parts: box centres are projected to the road, and in camera mode the direction of travel also
 * selects the height of the plane they are projected on.
 */
#include "speed/video_speed.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/matx.hpp>

#include "speed_test_support.h"

namespace ZorvanNumbers {
namespace {

using speed_test::LogCapture;
using speed_test::mounting;
using speed_test::squareCamera;
using speed_test::unitSquareCorners;
using Access = VideoSpeedTestAccess;

const std::string kNotInitialized = "Vehicle velocity module is not initialized";
const std::string kNotActivated = "Vehicle speed module not activated";
const std::string kNeedsCamera = "Vehicle velocity module must be initialized by camera params";
const std::string kNeedsRect = "Vehicle velocity module must be initialized by rect";

// Runs `call` and expects exactly one warning with `message`.
void expectRefusal(const std::function<void()>& call, const std::string& message) {
  // The capture has to exist before the call, or the warning would be missed. The ASSERT on the
  // count also protects the lines[0] reads below from an empty list.
  LogCapture capture;
  call();
  ASSERT_EQ(capture.lines.size(), 1u) << message;
  EXPECT_EQ(capture.lines[0].first, 1);
  EXPECT_EQ(capture.lines[0].second, message);
}

TEST(VideoSpeedRefusals, NotCalibratedAnswersNeutrally) {
  VideoSpeed speed;
  expectRefusal([&] { EXPECT_EQ(speed.CalculateSpeed({0, 0, 2, 2}, {5, 5, 2, 2}, 40), 0.0); }, kNotInitialized);
  expectRefusal([&] { EXPECT_FALSE(speed.IsOncomingTraffic({0, 0, 2, 2}, {0, 9, 2, 2})); }, kNotActivated);
  expectRefusal(
      [&] {
        // Starts with values that no default would give, so an overwrite with zeros would be
        // noticed as well.
        cv::Point3d road(7, 8, 9);
        speed.BackProjectionOfImagePoint({1, 2}, 0.0, road);
        EXPECT_EQ(road, cv::Point3d(7, 8, 9));
      },
      kNeedsCamera);
  expectRefusal(
      [&] {
        cv::Point image(3, 4);
        speed.RenderPointToImage(1, 2, 3, image);
        EXPECT_EQ(image, cv::Point(3, 4));
      },
      kNeedsCamera);
  expectRefusal([&] { EXPECT_TRUE(speed.cameraToWorld({{1, 2}}).empty()); }, kNeedsRect);
  expectRefusal([&] { EXPECT_TRUE(speed.worldToCamera({{1, 2}}).empty()); }, kNeedsRect);
}

TEST(VideoSpeedRefusals, EachModeRefusesTheOtherModesOperations) {
  VideoSpeed camera;
  camera.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));
  // A calibrated object gives the same answer as an uncalibrated one when the calibration is of
  // the other kind.
  expectRefusal([&] { EXPECT_TRUE(camera.cameraToWorld({{1, 2}}).empty()); }, kNeedsRect);
  expectRefusal([&] { EXPECT_TRUE(camera.worldToCamera({{1, 2}}).empty()); }, kNeedsRect);

  VideoSpeed rect;
  rect.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  expectRefusal(
      [&] {
        cv::Point3d road(7, 8, 9);
        rect.BackProjectionOfImagePoint({1, 2}, 0.0, road);
        EXPECT_EQ(road, cv::Point3d(7, 8, 9));
      },
      kNeedsCamera);
  expectRefusal(
      [&] {
        cv::Point image(3, 4);
        rect.RenderPointToImage(1, 2, 3, image);
        EXPECT_EQ(image, cv::Point(3, 4));
      },
      kNeedsCamera);
}

TEST(VideoSpeedRectangle, SquareCalibrationGivesRoadSpeed) {
  LogCapture capture;
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  // Centres (10, 10) and (50, 10): 40 pixels, 4 road units.
  EXPECT_DOUBLE_EQ(speed.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 1000), 4.0);
  // Elapsed time is in milliseconds: the same 4 road units in half the time give 4 / 500 * 1000 =
  // 8 per second.
  EXPECT_DOUBLE_EQ(speed.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 500), 8.0);
  EXPECT_EQ(speed.CalculateSpeed({30, 30, 20, 20}, {30, 30, 20, 20}, 500), 0.0);
  // Odd sizes: centres at half pixels.
  EXPECT_NEAR(speed.CalculateSpeed({0, 0, 21, 21}, {0, 30, 21, 21}, 1000), 3.0, 1e-6);
  EXPECT_TRUE(capture.lines.empty());

  const std::vector<cv::Point2f> road = speed.cameraToWorld({{50, 50}, {100, 0}});
  ASSERT_EQ(road.size(), 2u);
  EXPECT_NEAR(road[0].x, 5.0f, 1e-5f);
  EXPECT_NEAR(road[0].y, 5.0f, 1e-5f);
  EXPECT_NEAR(road[1].x, 10.0f, 1e-5f);
  EXPECT_NEAR(road[1].y, 0.0f, 1e-5f);
  const std::vector<cv::Point2f> image = speed.worldToCamera({{5, 5}});
  ASSERT_EQ(image.size(), 1u);
  EXPECT_NEAR(image[0].x, 50.0f, 1e-4f);
  EXPECT_NEAR(image[0].y, 50.0f, 1e-4f);
  EXPECT_TRUE(speed.cameraToWorld({}).empty());
}

// A road seen in perspective: road (x, y) appears at G * (x, y, 1). Calibrating on the image of
// a 4 x 10 rectangle must recover the true road distance of any two box centres.
TEST(VideoSpeedRectangle, PerspectiveCalibrationGivesTrueRoadSpeed) {
  // The bottom row makes the divisor 1 + 0.08y, so farther road points shrink together. Road (0,
  // 0) lands on (300, 600); road (4, 10) gives (500, 300) divided by 1.8, about (277.8, 166.7).
  const cv::Matx33d roadToImage(50, 0, 300, 0, -30, 600, 0, 0.08, 1);
  const auto toImage = [&](double x, double y) {
    const cv::Vec3d p = roadToImage * cv::Vec3d(x, y, 1);
    return cv::Point2f(static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2]));
  };
  const cv::Matx33d imageToRoad = roadToImage.inv();
  const auto toRoad = [&](cv::Point2d image) {
    const cv::Vec3d p = imageToRoad * cv::Vec3d(image.x, image.y, 1);
    return cv::Point2d(p[0] / p[2], p[1] / p[2]);
  };

  VideoSpeed speed;
  // The corners must follow the order of the road rectangle, (0, 0), (width, 0), (width, height),
  // (0, height); another order would calibrate a turned or mirrored road.
  speed.InitWithRect({toImage(0, 0), toImage(4, 0), toImage(4, 10), toImage(0, 10)}, 4.0f, 10.0f, 640, 640);

  struct Case {
    cv::Rect previous, current;
    int64_t elapsed;
  };
  const Case cases[] = {{{390, 490, 20, 20}, {290, 290, 20, 20}, 1000},
                        {{200, 180, 40, 20}, {350, 560, 10, 30}, 250},
                        {{300, 400, 20, 20}, {300, 380, 20, 20}, 40}};
  for (const Case& c : cases) {
    // The expected speed comes from the exact inverse matrix in double precision, while the
    // calibration sees corners rounded to float, hence the relative tolerance below.
    const cv::Point2d a = toRoad({c.previous.x + c.previous.width * 0.5, c.previous.y + c.previous.height * 0.5});
    const cv::Point2d b = toRoad({c.current.x + c.current.width * 0.5, c.current.y + c.current.height * 0.5});
    const double expected = std::hypot(a.x - b.x, a.y - b.y) / c.elapsed * 1000.0;
    EXPECT_NEAR(speed.CalculateSpeed(c.previous, c.current, c.elapsed), expected, expected * 1e-4);
  }
}

TEST(VideoSpeedRectangle, OncomingWhenTheTopEdgeMovesDown) {
  VideoSpeed speed;
  speed.InitWithRect(unitSquareCorners(), 10.0f, 10.0f, 200, 200);
  // Only the top edge decides. Here it moves down from 10 to 20 while the bottom edge moves up
  // from 60 to 25, and the answer is still oncoming.
  EXPECT_TRUE(speed.IsOncomingTraffic({0, 10, 5, 50}, {0, 20, 5, 5}));
  EXPECT_FALSE(speed.IsOncomingTraffic({0, 20, 5, 5}, {0, 10, 5, 50}));
  // Equal top edges do not count as oncoming, however far the box moves sideways.
  EXPECT_FALSE(speed.IsOncomingTraffic({0, 10, 5, 5}, {40, 10, 5, 5}));
}

TEST(VideoSpeedCamera, LevelCameraBackProjectsAndRendersTheRoad) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));

  cv::Point3d road;
  speed.BackProjectionOfImagePoint({500, 600}, 0.0, road);
  // Pixel row 600 is one sensor unit below the centre, so the ray drops 1 for every 10 ahead and
  // falls the 5 units to the road at Z = 50.
  EXPECT_NEAR(road.x, 0.0, 1e-12);
  EXPECT_NEAR(road.y, 0.0, 1e-12);
  EXPECT_NEAR(road.z, 50.0, 1e-12);

  // The same ray met at a plane 1 unit above the road.
  speed.BackProjectionOfImagePoint({600, 600}, -1.0, road);
  // Y points down, so a plane above the road has a negative value. The camera is 4 above this one,
  // which gives Z = 4 * 10 / 1 = 40 and X = 40 * 1 / 10 = 4.
  EXPECT_NEAR(road.x, 4.0, 1e-12);
  EXPECT_NEAR(road.y, -1.0, 1e-12);
  EXPECT_NEAR(road.z, 40.0, 1e-12);

  cv::Point image;
  speed.RenderPointToImage(0, 0, 50, image);
  EXPECT_EQ(image, cv::Point(500, 600));
  // On the sensor the point lies at -10 * 10 / 25 = -4 and 5 * 10 / 25 = 2, which is 400 pixels
  // left of the centre and 200 below it.
  speed.RenderPointToImage(-10, 0, 25, image);
  EXPECT_EQ(image, cv::Point(100, 700));

  // The horizon row sends the ray along the road.
  speed.BackProjectionOfImagePoint({500, 500}, 0.0, road);
  EXPECT_FALSE(std::isfinite(road.z));
  // A road point in the focal plane has no image; the answer saturates instead of overflowing.
  speed.RenderPointToImage(1, 0, 0, image);
  EXPECT_EQ(image.x, INT_MAX);
}

TEST(VideoSpeedCamera, LevelCameraSpeedUsesThePlateHeight) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));
  // Centres (500, 600) and (500, 550): on the road at Z 50 and 100.
  const cv::Rect near(490, 590, 20, 20);
  // The odd size makes the exact centre row 550.5, and camera mode uses the whole pixel 550. With
  // 550.5 the depth below would be about 87.6 instead of 88.5 and the speed would miss its
  // tolerance.
  const cv::Rect far(490, 540, 21, 21);
  EXPECT_TRUE(speed.IsOncomingTraffic(far, near));
  EXPECT_FALSE(speed.IsOncomingTraffic(near, far));
  // Leaving: the centre is taken 0.575 above the road, Z = 4.425 / (ys / f).
  EXPECT_NEAR(speed.CalculateSpeed(near, far, 1000), 44.25, 1e-9);
  // Oncoming: 0.35 above the road, Z = 4.65 / (ys / f).
  EXPECT_NEAR(speed.CalculateSpeed(far, near, 500), 93.0, 1e-9);
  EXPECT_EQ(speed.CalculateSpeed(near, near, 500), 0.0);
  // Both centres lie on the horizon row, where the depth is infinite, and infinity minus infinity
  // is NaN. Callers have to expect that value, not 0.
  EXPECT_TRUE(std::isnan(speed.CalculateSpeed({490, 490, 20, 20}, {490, 490, 20, 20}, 40)));
}

TEST(VideoSpeedCamera, TiltedCameraBackProjectsAlongItsAxis) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 45.0, 0.0));
  // At 45 degrees the optical axis meets the road 5 ahead; one sensor unit lower (y 600) the
  // ray meets a plane at depth (h - p) * (1 - 0.1) / (1 + 0.1).
  cv::Point3d road;
  speed.BackProjectionOfImagePoint({500, 500}, 0.0, road);
  EXPECT_NEAR(road.x, 0.0, 1e-9);
  EXPECT_NEAR(road.z, 5.0, 1e-9);
  speed.BackProjectionOfImagePoint({500, 600}, 0.0, road);
  EXPECT_NEAR(road.z, 5.0 * 0.9 / 1.1, 1e-9);

  cv::Point image;
  speed.RenderPointToImage(0, 0, 5, image);
  EXPECT_EQ(image, cv::Point(500, 500));

  // Leaving vehicle from y 600 to y 500: plane 0.575 above the road.
  const double expected = (5.0 - 0.575) * (1.0 - 0.9 / 1.1) / 100.0 * 1000.0;
  // The top edge moves up from 590 to 490, so the vehicle counts as leaving. The expected value is
  // about 8.05 units per second.
  EXPECT_NEAR(speed.CalculateSpeed({490, 590, 20, 20}, {490, 490, 20, 20}, 100), expected, 1e-9);
}

TEST(VideoSpeedCamera, RolledCameraTurnsTheImage) {
  VideoSpeed speed;
  speed.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 90.0));
  // Rolled a quarter turn, the image's left half looks down at the road.
  cv::Point3d road;
  speed.BackProjectionOfImagePoint({400, 500}, 0.0, road);
  EXPECT_NEAR(road.x, 0.0, 1e-9);
  EXPECT_NEAR(road.z, 50.0, 1e-9);
  speed.BackProjectionOfImagePoint({500, 600}, 0.0, road);
  // After the roll this pixel lies on the horizon. The cosine of a quarter turn is not exactly
  // zero in floating point, so the depth may be huge rather than infinite; the negated comparison
  // also accepts NaN.
  EXPECT_FALSE(std::abs(road.z) < 1e12);

  cv::Point image;
  speed.RenderPointToImage(0, 0, 50, image);
  EXPECT_EQ(image, cv::Point(400, 500));

  // From x 300 (Z 25 on the road) to x 400 (Z 50): leaving, Z = 4.425 / (|xs| / f).
  EXPECT_NEAR(speed.CalculateSpeed({290, 490, 20, 20}, {390, 490, 20, 20}, 1000), 22.125, 1e-9);
}

TEST(VideoSpeedGeometry, LineHelpers) {
  double a1, b1, c1, a2, b2, c2, x, y;
  Access::line(a1, b1, c1, 0, 0, 2, 2);
  Access::line(a2, b2, c2, 0, 2, 2, 0);
  Access::intersection(a1, b1, c1, a2, b2, c2, x, y);
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 1.0);

  // y = offset - tan(angle) x, met with the line x = 2.
  Access::lineByAngle(a1, b1, c1, std::atan(0.5), 3.0);
  // A vertical line has no slope, which is why lines are held as three coefficients. At x = 2 the
  // other line gives 3 - 0.5 * 2 = 2.
  Access::line(a2, b2, c2, 2, 0, 2, 10);
  Access::intersection(a1, b1, c1, a2, b2, c2, x, y);
  EXPECT_NEAR(x, 2.0, 1e-12);
  EXPECT_NEAR(y, 2.0, 1e-12);

  // Half the size over the focal length is 1, so each half angle is 45 degrees and the whole view
  // is 90.
  EXPECT_NEAR(Access::viewAngle(10.0, 5.0), 3.14159265358979323846 / 2.0, 1e-12);
  EXPECT_FLOAT_EQ(VideoSpeed::DistBetweenPoints(cv::Point2f(1, 1), cv::Point2f(4, 5)), 5.0f);
  EXPECT_DOUBLE_EQ(VideoSpeed::DistBetweenPoints(cv::Point2d(-1, 0), cv::Point2d(2, 4)), 5.0);

  cv::Point first, second;
  topViewLineEnds(10, 20, 2.0, 0.0, 5.0, first, second);
  // The results fit an origin at (10, 20) with 2 pixels per unit: an offset of 5 gives row 20 + 2
  // * 5 = 30. At 45 degrees, the ends 5 units to either side move by 10 rows each, to 40 and 20.
  EXPECT_EQ(first, cv::Point(0, 30));
  EXPECT_EQ(second, cv::Point(20, 30));
  topViewLineEnds(10, 20, 2.0, std::atan(1.0), 5.0, first, second);
  EXPECT_EQ(first, cv::Point(0, 40));
  EXPECT_EQ(second, cv::Point(20, 20));
}

TEST(VideoSpeedGeometry, PointScaleUsesTheCameraImageSize) {
  CameraIntrinsicParams in = squareCamera();
  // The smaller image shows where the limit comes from: 149 passes and 150 fails, so coordinates
  // must stay below one and a half times the image size, whatever their sign.
  in.imageWidth = 100;
  in.imageHeight = 100;
  VideoSpeed speed;
  speed.Init(in, mounting(5.0, 0.0, 20.0, 0.0));
  EXPECT_TRUE(Access::pointScale(speed, {149, 0}));
  EXPECT_TRUE(Access::pointScale(speed, {-149, 0}));
  EXPECT_FALSE(Access::pointScale(speed, {150, 0}));
  EXPECT_FALSE(Access::pointScale(speed, {0, -150}));
  EXPECT_TRUE(Access::pointsForRect(speed, {}));
  EXPECT_TRUE(Access::pointsForRect(speed, {{0, 0}, {100, 100}}));
  // One point out of range refuses the whole list, even between two valid ones.
  EXPECT_FALSE(Access::pointsForRect(speed, {{0, 0}, {200, 0}, {0, 0}}));
}

TEST(VideoSpeedGeometry, ViewPortIsTheInsideOfTheViewPolygon) {
  VideoSpeed speed;
  EXPECT_FALSE(Access::insideViewPort(speed, {0, 10}));
  speed.Init(squareCamera(), mounting(5.0, 0.0, 45.0, 0.0));
  // Seen at 45 degrees: the road from about 2.2 to 11.3 ahead.
  EXPECT_TRUE(Access::insideViewPort(speed, {0, 5}));
  EXPECT_FALSE(Access::insideViewPort(speed, {0, 1}));
  EXPECT_FALSE(Access::insideViewPort(speed, {0, 30}));
}

}  // namespace
}  // namespace ZorvanNumbers
