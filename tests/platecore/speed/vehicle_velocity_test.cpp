/*
 * Checks the public VehicleVelocity class, which offers the speed calculations through ZNPoint,
 * ZNPoint2f and Frame instead of OpenCV types. The geometry is the same as in the VideoSpeed
 * tests, so the focus is on what the conversion adds: preset output points, truncation to whole
 * numbers, and a newly allocated frame that the caller must free. Either Init or InitWithRect has
 * to come before a calculation, and the first test pins what happens otherwise.
 */
#include "api/vehicle_velocity.h"

#include <stdexcept>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "speed_test_support.h"

namespace ZorvanNumbers {
namespace {

using speed_test::LogCapture;
using speed_test::mounting;
using speed_test::squareCamera;

// Checked while compiling, so making the class copyable would break the build rather than a test.
static_assert(!std::is_copy_constructible_v<VehicleVelocity>);
static_assert(!std::is_copy_assignable_v<VehicleVelocity>);

std::vector<ZNPoint2f> squareCorners() { return {{0.0f, 0.0f}, {100.0f, 0.0f}, {100.0f, 100.0f}, {0.0f, 100.0f}}; }

// Frees a frame returned by projectGridOnImage.
struct OwnedFrame {
  explicit OwnedFrame(Frame f) : frame(f) {}
  // The pixels are released as an array of unsigned char, so the returned buffer must come from a
  // matching new[]. Running in the destructor, this also covers tests that an ASSERT ends early.
  // Keep one owner per frame: a copy would free the same buffer twice.
  ~OwnedFrame() { delete[] static_cast<unsigned char*>(frame.data); }
  Frame frame;
};

TEST(VehicleVelocity, NotCalibratedRefusesWithPresetAnswers) {
  LogCapture capture;
  VehicleVelocity velocity;
  EXPECT_EQ(velocity.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 1000), 0.0);
  ZNPoint road{9, 9};
  velocity.BackProjectionOfImagePoint({500, 600}, 0.0, road);
  // The point is reset to zero even though the call is refused, whereas VideoSpeed leaves its
  // output argument as it was.
  EXPECT_EQ(road, (ZNPoint{0, 0}));
  ZNPoint image{9, 9};
  velocity.RenderPointToImage(0, 0, 50, image);
  EXPECT_EQ(image, (ZNPoint{0, 0}));
  EXPECT_FALSE(velocity.IsOncomingTraffic({0, 0, 5, 5}, {0, 10, 5, 5}));
  EXPECT_TRUE(velocity.cameraToWorld({{1, 1}}).empty());
  EXPECT_TRUE(velocity.worldToCamera({{1, 1}}).empty());

  // The messages follow the order of the calls above, one for each call.
  const std::vector<std::string> expected = {"Vehicle velocity module is not initialized",
                                             "Vehicle velocity module must be initialized by camera params",
                                             "Vehicle velocity module must be initialized by camera params",
                                             "Vehicle speed module not activated",
                                             "Vehicle velocity module must be initialized by rect",
                                             "Vehicle velocity module must be initialized by rect"};
  ASSERT_EQ(capture.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(capture.lines[i].first, 1);
    EXPECT_EQ(capture.lines[i].second, expected[i]);
  }
}

TEST(VehicleVelocity, RectangleModeThroughPublicRecords) {
  VehicleVelocity velocity;
  velocity.InitWithRect(squareCorners(), 10.0f, 10.0f, 200, 200);
  EXPECT_DOUBLE_EQ(velocity.CalculateSpeed({0, 0, 20, 20}, {40, 0, 20, 20}, 1000), 4.0);
  EXPECT_TRUE(velocity.IsOncomingTraffic({0, 10, 5, 5}, {0, 20, 5, 5}));

  const std::vector<ZNPoint2f> road = velocity.cameraToWorld({{50.0f, 50.0f}});
  ASSERT_EQ(road.size(), 1u);
  EXPECT_NEAR(road[0].x, 5.0f, 1e-5f);
  EXPECT_NEAR(road[0].y, 5.0f, 1e-5f);
  const std::vector<ZNPoint2f> image = velocity.worldToCamera({{5.0f, 5.0f}, {10.0f, 0.0f}});
  ASSERT_EQ(image.size(), 2u);
  EXPECT_NEAR(image[0].x, 50.0f, 1e-4f);
  EXPECT_NEAR(image[1].x, 100.0f, 1e-4f);
  EXPECT_NEAR(image[1].y, 0.0f, 1e-4f);
}

TEST(VehicleVelocity, CameraModeTruncatesRoadPointsTowardZero) {
  VehicleVelocity velocity;
  velocity.Init(squareCamera(), mounting(5.0, 0.0, 0.0, 0.0));

  // Pixel (290, 600) on the plane 3.71 below the camera's height meets it at X -2.709,
  // Z 12.9.
  ZNPoint road{};
  // The plane lies 5 - 3.71 = 1.29 below the camera and the pixel is 2.1 sensor units left and 1
  // down: Z = 1.29 * 10 = 12.9, X = -0.21 * 12.9 = -2.709. Rounding down would give -3; the result
  // keeps X and Z and drops Y.
  velocity.BackProjectionOfImagePoint({290, 600}, -3.71, road);
  EXPECT_EQ(road, (ZNPoint{-2, 12}));

  ZNPoint image{};
  velocity.RenderPointToImage(0, 0, 50, image);
  EXPECT_EQ(image, (ZNPoint{500, 600}));

  EXPECT_NEAR(velocity.CalculateSpeed({490, 590, 20, 20}, {490, 540, 21, 21}, 1000), 44.25, 1e-9);
}

TEST(VehicleVelocity, ProjectGridOnImageReturnsANewGreyFrame) {
  VehicleVelocity velocity;
  velocity.InitWithRect(squareCorners(), 10.0f, 10.0f, 200, 200);

  std::vector<unsigned char> grey(200 * 200, 100);
  std::vector<unsigned char> bgr(200 * 3 * 200, 100);
  // The labels 77 and 78 are nonzero so that the check for label 0 shows they are not carried over
  // to the result.
  const Frame inputs[] = {Frame(grey.data(), 200, 200, 200, FrameDevice::CPU, FrameColor::GRAY, 77),
                          Frame(bgr.data(), 200, 200, 600, FrameDevice::CPU, FrameColor::BGR, 78)};
  for (const Frame& input : inputs) {
    OwnedFrame out(velocity.projectGridOnImage(input));
    ASSERT_NE(out.frame.data, input.data);
    EXPECT_EQ(out.frame.width, 200);
    EXPECT_EQ(out.frame.height, 200);
    // Rows are packed at one byte per pixel, even for the BGR input with its step of 600.
    EXPECT_EQ(out.frame.step, 200u);
    EXPECT_EQ(out.frame.device, FrameDevice::CPU);
    EXPECT_EQ(out.frame.color, FrameColor::GRAY);
    EXPECT_EQ(out.frame.frameLabel, 0u);
    const unsigned char* pixels = static_cast<const unsigned char*>(out.frame.data);
    // Column 55 is midway between two grid lines, so row 10 shows the line crossing it and row 15
    // the grey value of the input.
    EXPECT_EQ(pixels[10 * 200 + 55], 255);
    EXPECT_EQ(pixels[15 * 200 + 55], 100);
  }
  // The caller's pixels are untouched.
  EXPECT_EQ(grey[10 * 200 + 55], 100);
  EXPECT_EQ(bgr[10 * 600 + 55 * 3], 100);
}

TEST(VehicleVelocity, ProjectGridOnImageEdgeFrames) {
  std::vector<unsigned char> pixels(64 * 64 * 4, 0);
  {
    // Not calibrated: logged, and an empty frame.
    LogCapture capture;
    VehicleVelocity velocity;
    OwnedFrame out(
        velocity.projectGridOnImage(Frame(pixels.data(), 64, 64, 64, FrameDevice::CPU, FrameColor::GRAY, 5)));
    EXPECT_EQ(out.frame.width, 0);
    EXPECT_EQ(out.frame.height, 0);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].second, "Vehicle velocity module is not initialized");
  }

  // Calibrated from here on, so the empty frames and exceptions below cannot be put down to a
  // missing calibration.
  VehicleVelocity velocity;
  velocity.InitWithRect(squareCorners(), 10.0f, 10.0f, 64, 64);
  // Device frames have no host view: an empty frame. Only the address is wrapped.
  for (FrameDevice device : {FrameDevice::GPU, FrameDevice::HUAWEI}) {
    const FrameColor color = device == FrameDevice::GPU ? FrameColor::BGR : FrameColor::YUV420;
    OwnedFrame out(velocity.projectGridOnImage(Frame(pixels.data(), 64, 64, 192, device, color, 5)));
    EXPECT_EQ(out.frame.width, 0);
    EXPECT_EQ(out.frame.height, 0);
  }
  // Frame conversion's own refusals reach the caller.
  EXPECT_THROW(velocity.projectGridOnImage(Frame(pixels.data(), 64, 64, 256, FrameDevice::CPU, FrameColor::BGRA, 5)),
               std::runtime_error);
  // A dimension of zero is refused with an exception, not answered with an empty frame as for
  // device frames.
  EXPECT_THROW(velocity.projectGridOnImage(Frame(pixels.data(), 0, 64, 64, FrameDevice::CPU, FrameColor::GRAY, 5)),
               std::runtime_error);
}

}  // namespace
}  // namespace ZorvanNumbers
