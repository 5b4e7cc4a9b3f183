#include "api/rect_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

using namespace ZorvanNumbers;
using ::testing::ElementsAre;

TEST(RectUtils, InflateRect) {
  EXPECT_EQ(inflateRect({10, 10, 20, 20}, {5, 5}), cv::Rect(8, 8, 25, 25));
  EXPECT_EQ(inflateRect({10, 10, 20, 20}, {-5, -5}), cv::Rect(12, 12, 15, 15));
  EXPECT_EQ(inflateRect({10, 10, 20, 20}, {4, 0}), cv::Rect(8, 10, 24, 20));
}

TEST(RectUtils, InflateRectClipped) {
  const cv::Size image(15, 100);
  EXPECT_EQ(inflateRectClipped({-10, 5, 30, 10}, {0, 0}, image), cv::Rect(0, 5, 15, 10));
  EXPECT_EQ(inflateRectClipped({-40, 5, 30, 10}, {0, 0}, image), cv::Rect(0, 0, 0, 0));  // wholly left
  EXPECT_EQ(inflateRectClipped({0, 100, 5, 5}, {0, 0}, image), cv::Rect(0, 0, 0, 0));    // wholly below
  EXPECT_EQ(inflateRectClipped({2, 2, 4, 4}, {4, 4}, image), cv::Rect(0, 0, 8, 8));
  EXPECT_EQ(inflateRectClipped({2, 2, 4, 4}, {4, 4}, cv::Mat(100, 15, CV_8U)), cv::Rect(0, 0, 8, 8));
  EXPECT_EQ(inflateRectClipped({10, 90, 10, 20}, {0, 0}, cv::Mat(100, 15, CV_8U)), cv::Rect(10, 90, 5, 10));
}

TEST(RectUtils, CornerBoundingRectHoldsFarCornersWithinReach) {
  constexpr int kReach = 1 << 24;
  // Ordinary corners: cv::boundingRect's answer (floored, right and bottom inclusive).
  EXPECT_EQ(cornerBoundingRect({{10.5f, 20.2f}, {30.9f, 20.f}, {30.f, 40.7f}}), cv::Rect(10, 20, 21, 21));
  EXPECT_EQ(cornerBoundingRect({}), cv::Rect());
  // A network may put a corner anywhere: far corners are held at 2^24, NaN at 0, nothing overflows int.
  EXPECT_EQ(cornerBoundingRect({{-1e30f, 5.f}, {1e30f, 6.f}}), cv::Rect(-kReach, 5, 2 * kReach + 1, 2));
  EXPECT_EQ(cornerBoundingRect({{std::nanf(""), 5.f}, {3.f, 1e38f}}), cv::Rect(0, 5, 4, kReach - 4));
}

TEST(RectUtils, MergeOverlappingRects) {
  struct Case {
    const char* name;
    std::vector<cv::Rect> input;
    std::vector<cv::Rect> expected;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"single", {{1, 1, 2, 2}}, {{1, 1, 2, 2}}},
      {"chain through a later rectangle", {{0, 0, 10, 10}, {20, 20, 5, 5}, {5, 5, 20, 20}}, {{0, 0, 25, 25}}},
      {"touching edges stay apart", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
      {"survivors keep their order",
       {{100, 100, 5, 5}, {0, 0, 10, 10}, {50, 50, 5, 5}, {8, 8, 10, 10}},
       {{100, 100, 5, 5}, {0, 0, 18, 18}, {50, 50, 5, 5}}},
      {"one box absorbs others as it grows",
       {{0, 0, 4, 4}, {30, 0, 4, 4}, {3, 3, 10, 10}, {12, 0, 20, 3}},
       {{0, 0, 34, 13}}},
      // The second and third merge into a box that overlaps the first, found only by another pass.
      {"growth needs another pass", {{0, 0, 5, 5}, {2, 10, 5, 5}, {6, 2, 5, 10}}, {{0, 0, 11, 15}}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Rect> rects = c.input;
    mergeOverlappingRects(rects);
    EXPECT_EQ(rects, c.expected) << c.name;
  }
}

TEST(RectUtils, FitRectInto) {
  const cv::Mat image(50, 100, CV_8U);  // 100 wide, 50 high
  struct Case {
    cv::Rect input;
    cv::Rect expected;
  };
  const Case cases[] = {
      {{-5, -5, 10, 10}, {0, 0, 10, 10}},    // moved right and down
      {{95, 45, 10, 10}, {90, 40, 10, 10}},  // moved left and up
      {{10, 10, 20, 20}, {10, 10, 20, 20}},  // already inside
      {{-5, 0, 200, 10}, {0, 0, 100, 10}},   // wider than the image: clipped
      {{0, 0, 0, 10}, {0, 0, 0, 0}},         // nothing left
  };
  for (const Case& c : cases) {
    cv::Rect rect = c.input;
    EXPECT_EQ(fitRectInto(rect, image), c.expected) << c.input;
    EXPECT_EQ(rect, c.expected) << c.input;
  }
}
