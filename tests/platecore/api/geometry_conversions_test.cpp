/*
 * Converts rectangles and points between the OpenCV types and the library's own, and checks that
 * no field is swapped or lost on the way. Float to int gets its own tests because values change
 * there: fractions are cut off and numbers beyond int are clamped.
 */
#include "api/geometry_conversions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZorvanNumbers;

TEST(GeometryConversions, RoundTripsKeepFieldsAndOrder) {
  EXPECT_EQ(toZNRect(cv::Rect(1, 2, 3, 4)), (ZNRect{1, 2, 3, 4}));
  EXPECT_EQ(toCvRect(ZNRect{1, 2, 3, 4}), cv::Rect(1, 2, 3, 4));
  EXPECT_EQ(toZNPoint(cv::Point(-1, 7)), (ZNPoint{-1, 7}));
  EXPECT_EQ(toCvPoint(ZNPoint{-1, 7}), cv::Point(-1, 7));

  const std::vector<cv::Point> points = {{1, 2}, {3, 4}, {-5, 6}};
  EXPECT_EQ(toCvPoints(toZNPoints(points)), points);

  const std::vector<cv::Point2f> floats = {{1.5f, -2.25f}, {0.0f, 3.75f}};
  const std::vector<ZNPoint2f> zn = toZNPoints2f(floats);
  ASSERT_EQ(zn.size(), 2u);
  EXPECT_FLOAT_EQ(zn[0].y, -2.25f);
  EXPECT_EQ(toCvPoints2f(zn), floats);
}

TEST(GeometryConversions, FloatPointsTruncateTowardZero) {
  // -1.9 has to become -1, where rounding down would give -2.
  const std::vector<ZNPoint> out = toZNPointsFrom2f({{1.9f, -1.9f}, {-0.5f, 0.5f}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (ZNPoint{1, -1}));
  EXPECT_EQ(out[1], (ZNPoint{0, 0}));
}

TEST(GeometryConversions, FloatPointsOutsideIntSaturateAndNaNGivesZero) {
  const float inf = std::numeric_limits<float>::infinity();
  // 3e9 is above the int maximum of 2147483647, and a plain cast of such a value, of an infinity
  // or of NaN is undefined behaviour, so the conversion has to test the range first.
  const std::vector<ZNPoint> out =
      toZNPointsFrom2f({{std::numeric_limits<float>::quiet_NaN(), inf}, {-inf, 3e9f}, {-3e9f, 1e30f}});
  ASSERT_EQ(out.size(), 3u);
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  EXPECT_EQ(out[0], (ZNPoint{0, kMax}));
  EXPECT_EQ(out[1], (ZNPoint{kMin, kMax}));
  EXPECT_EQ(out[2], (ZNPoint{kMin, kMax}));
}
