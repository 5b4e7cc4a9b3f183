#include "gpu/plate_item_rules.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <climits>
#include <limits>
#include <string>
#include <vector>

namespace gpu {
namespace {

using ZorvanNumbers::GpuPlateItem;
using ZorvanNumbers::PlateBox;

const cv::Size kFrame(640, 480);

// An axis-aligned quadrilateral from (x1, y1) to (x2, y2).
std::vector<cv::Point2f> quad(float x1, float y1, float x2, float y2) {
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

constexpr float kHuge = 1e20f;

// The corners' box (floored, right and bottom inclusive) grows by int(0.5 w) and int(0.7 h), half of it on
// each side, and is clipped one pixel inside the frame.
TEST(PlateItemRules, BoxGrowsAroundTheCornersAndStaysOnePixelInside) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    std::vector<cv::Point2f> corners;
    cv::Rect expected;
  };
  const std::vector<Case> cases = {
      // Box (100, 100, 41, 21): growth (20, 14), both products truncated.
      {"inside", quad(100.f, 100.2f, 140.9f, 120.5f), {90, 93, 61, 35}},
      // Box (0, 0, 40, 20) grows to (-10, -7, 60, 34): the left and top edges stop at 1.
      {"left and top edges", quad(0.f, 0.f, 39.5f, 19.5f), {1, 1, 49, 26}},
      // Box (610, 460, 40, 20) grows to (600, 453, 60, 34): the right and bottom edges stop at W - 1, H - 1.
      {"right and bottom edges", quad(610.f, 460.f, 649.f, 479.f), {600, 453, 39, 26}},
      {"beyond the frame", quad(700.f, 10.f, 760.f, 30.f), {}},
      // Corners far beyond int saturate: the box covers the whole frame but its one-pixel border.
      {"huge on every side", quad(-kHuge, -kHuge, kHuge, kHuge), {1, 1, 638, 478}},
      {"infinite on every side", quad(-inf, -inf, inf, inf), {1, 1, 638, 478}},
      {"huge to the right", quad(100.f, 100.f, 3e9f, 119.f), {1, 93, 638, 34}},
      {"huge and beyond", quad(3e9f, 3e9f, kHuge, kHuge), {}},
      {"no corners", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(growBoxAroundCorners(c.corners, kFrame), c.expected) << c.name;
}

// Kept only when the corners' box lies inside the frame less two pixels: x >= 2 and x + w <= W - 2.
TEST(PlateItemRules, CornersMustStayTwoPixelsInsideTheFrame) {
  struct Case {
    std::string name;
    std::vector<cv::Point2f> corners;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"well inside", quad(100.f, 100.f, 200.f, 130.f), true},
      {"touching the border", quad(2.f, 2.f, 637.9f, 477.9f), true},
      {"one pixel left", quad(1.9f, 100.f, 200.f, 130.f), false},
      {"one pixel up", quad(100.f, 1.5f, 200.f, 130.f), false},
      {"one pixel right", quad(100.f, 100.f, 638.f, 130.f), false},
      {"one pixel down", quad(100.f, 100.f, 200.f, 478.f), false},
      {"beyond the frame", quad(700.f, 10.f, 760.f, 30.f), false},
      {"huge", quad(100.f, 100.f, kHuge, 130.f), false},
      {"huge on every side", quad(-kHuge, -kHuge, kHuge, kHuge), false},
      {"no corners", {}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(cornersInsideFrame(c.corners, kFrame), c.inside) << c.name;
}

// At least four characters, and a best plate type other than 0 (no plate).
TEST(PlateItemRules, ReportsItemsWithFourCharactersAndAPlateType) {
  struct Case {
    std::size_t characters;
    int bestType;
    bool reported;
  };
  const std::vector<Case> cases = {{4, 5, true},  {9, 1, true},  {3, 5, false},
                                   {0, 5, false}, {4, 0, false}, {9, 0, false}};
  for (const Case& c : cases) {
    GpuPlateItem item;
    item.charBoxes.assign(c.characters, cv::Rect(0, 0, 5, 10));
    item.typeScores = {{0.2f, c.bestType == 0 ? 3 : 0}, {0.7f, c.bestType}};
    EXPECT_EQ(isReportable(item), c.reported) << c.characters << " characters, type " << c.bestType;
  }
}

// Grown by (max(100, 2 w), max(100, 2 h)), half of it on each side, and clipped to the frame.
TEST(PlateItemRules, ContextRectSurroundsThePlateWithinTheFrame) {
  struct Case {
    cv::Rect plate;
    cv::Rect expected;
  };
  const std::vector<Case> cases = {
      {{300, 200, 20, 10}, {250, 150, 120, 110}},  // small plate: 100 each way
      {{300, 200, 80, 60}, {220, 140, 240, 180}},  // large plate: twice its size
      {{10, 10, 20, 10}, {0, 0, 80, 70}},          // clipped left and top
      {{630, 470, 10, 10}, {580, 420, 60, 60}},    // clipped right and bottom
  };
  for (const Case& c : cases) EXPECT_EQ(contextRectOf(c.plate, kFrame), c.expected) << c.plate;
}

// The detector's box is rounded half to even; values beyond int saturate and NaN gives 0.
TEST(PlateItemRules, DetectorBoxBecomesARoundedItemRect) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(itemRectOfBox(PlateBox{10.5f, 21.5f, 50.5f, 40.4f, 0.9f}), cv::Rect(10, 22, 40, 19));
  EXPECT_EQ(itemRectOfBox(PlateBox{-kHuge, 5.f, kHuge, nan, 0.9f}), cv::Rect(INT_MIN, 5, INT_MAX, 0));
}

}  // namespace
}  // namespace gpu
