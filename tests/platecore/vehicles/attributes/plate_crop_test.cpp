/*
 * Checks the geometry that places a number plate at a fixed spot of a network input. A plate
 * quadrangle is first evened out to a parallelogram, then a perspective matrix carries it onto the
 * template's place for that input size, or back to the frame. The mask rectangles cover the
 * plate's place in the input.
 */
#include "vehicles/plate_crop.h"

#include <gtest/gtest.h>

namespace {

using namespace ZorvanNumbers;
using Corners = std::vector<cv::Point2f>;

cv::Point2f apply(const cv::Mat& transform, const cv::Point2f& p) {
  std::vector<cv::Point2f> out;
  cv::perspectiveTransform(std::vector<cv::Point2f>{p}, out, transform);
  return out.front();
}

TEST(PlateMaskTest, BrandModelMaskFollowsTheInputSize) {
  // With the factors of the example below, 192 gives a = int(38.4) / 2 = 19 and b = int(9.2) / 2 =
  // 4, so x = 96 - 19 = 77 and y = int(147.84) - 4 = 143.
  EXPECT_EQ(brandModelPlateMask({192, 192}), cv::Rect(77, 143, 38, 8));
  // a = int(57.6) / 2 = 28, b = int(4.8) / 2 = 2, y = int(77) - 2.
  EXPECT_EQ(brandModelPlateMask({288, 100}), cv::Rect(116, 75, 56, 4));
  // This mask takes no input size: it is the colour template's place in a 112 x 112 input, x 44 to
  // 68 and y 65 to 73.
  EXPECT_EQ(colorPlateMask(), cv::Rect(44, 65, 24, 8));
}

TEST(QuadToParallelogramTest, KeepsParallelogramsAndEvensOutOtherQuadrangles) {
  const Corners parallelogram = {{10, 10}, {50, 14}, {52, 30}, {12, 26}};
  // Top and bottom edges are both (40, 4), so averaging them must change nothing, not even by
  // rounding.
  EXPECT_EQ(quadToParallelogram(parallelogram), parallelogram);

  // Trapezium with a top edge of 40 and a bottom edge of 60: both become 50 about the same centre.
  const Corners trapezium = {{10, 0}, {50, 0}, {60, 20}, {0, 20}};
  const Corners expected = {{5, 0}, {55, 0}, {55, 20}, {5, 20}};
  EXPECT_EQ(quadToParallelogram(trapezium), expected);
}

TEST(PlateCropTransformTest, CarriesThePlateOntoEachTemplate) {
  const Corners plate = {{300, 200}, {420, 210}, {418, 236}, {298, 226}};
  struct Case {
    const PlateTemplate* plateTemplate;
    cv::Size input;
    Corners place;
  };
  const Case cases[] = {
      {&kBrandModelPlateTemplate,
       {192, 192},
       {{78, 142.76928f}, {114, 142.76928f}, {114, 150.76915f}, {78, 150.76915f}}},
      {&kColorPlateTemplate, {112, 112}, {{44, 65}, {68, 65}, {68, 73}, {44, 73}}},
      {&kHeadlightsPlateTemplate,
       {224, 224},
       {{85.866592f, 161.777728f}, {130.666592f, 161.777728f}, {130.666592f, 177.955456f}, {85.866592f, 177.955456f}}},
  };
  for (const Case& c : cases) {
    // The last argument picks the direction: false maps frame to input, true maps input to frame.
    const cv::Mat toInput = plateCropTransform(*c.plateTemplate, plate, c.input, false);
    const cv::Mat toFrame = plateCropTransform(*c.plateTemplate, plate, c.input, true);
    ASSERT_EQ(toInput.size(), cv::Size(3, 3));
    ASSERT_EQ(toInput.type(), CV_64F);
    for (int i = 0; i < 4; ++i) {
      const cv::Point2f inInput = apply(toInput, plate[static_cast<std::size_t>(i)]);
      EXPECT_NEAR(inInput.x, c.place[static_cast<std::size_t>(i)].x, 1e-3) << i;
      EXPECT_NEAR(inInput.y, c.place[static_cast<std::size_t>(i)].y, 1e-3) << i;
      // The tolerance is wider on the way back because the plate is larger in the frame, about 120
      // pixels against 24 in the colour input, which magnifies rounding.
      const cv::Point2f inFrame = apply(toFrame, c.place[static_cast<std::size_t>(i)]);
      EXPECT_NEAR(inFrame.x, plate[static_cast<std::size_t>(i)].x, 1e-2) << i;
      EXPECT_NEAR(inFrame.y, plate[static_cast<std::size_t>(i)].y, 1e-2) << i;
    }
  }
}

TEST(PlateCropTransformTest, MapsTheParallelogramNotTheRawCorners) {
  const Corners trapezium = {{10, 0}, {50, 0}, {60, 20}, {0, 20}};
  const cv::Mat toInput = plateCropTransform(kColorPlateTemplate, trapezium, {112, 112}, false);
  // (5, 0) is a corner of the evened parallelogram. Mapping the raw corners would put (10, 0) here
  // instead.
  const cv::Point2f topLeft = apply(toInput, {5, 0});
  EXPECT_NEAR(topLeft.x, 44, 1e-3);
  EXPECT_NEAR(topLeft.y, 65, 1e-3);
  const cv::Point2f bottomRight = apply(toInput, {55, 20});
  EXPECT_NEAR(bottomRight.x, 68, 1e-3);
  EXPECT_NEAR(bottomRight.y, 73, 1e-3);
}

}  // namespace
