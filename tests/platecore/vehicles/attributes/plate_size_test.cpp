/*
 * Covers the two steps that make plates of different formats comparable. A table gives the
 * physical size in millimetres from country, plate type and line count; the corners are then
 * stretched as if the plate measured 520 x 112 mm. The stretch runs first along the top and bottom
 * edges, then along the sides, each edge about its own midpoint.
 */
#include "vehicles/plate_size.h"

#include <gtest/gtest.h>

namespace {

using namespace ZorvanNumbers;

// Country and type are plain integers so that the table can also hold values outside the
// enumeration, such as -1 and 1000.
struct SizeCase {
  int country;
  int plateType;
  bool doubleLine;
  cv::Size size;
};

class PlateSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlateSizeTest, MillimetresByCountryTypeAndLines) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(plateSizeMm(static_cast<PlateCountry>(c.country), RussianNumberType{c.plateType}, c.doubleLine), c.size)
      << "country " << c.country << ", type " << c.plateType << ", two-line " << c.doubleLine;
}

// The order of the rules shows in type 2: with country 40 it gives 290 x 170 for either line
// count, while with country 2 the type is ignored and a one-line plate is 520 x 110.
INSTANTIATE_TEST_SUITE_P(
    Table, PlateSizeTest,
    ::testing::Values(
        // Russian plate types decide before the line count.
        SizeCase{40, 1, true, {520, 112}}, SizeCase{40, 27, false, {520, 112}}, SizeCase{40, 2, false, {290, 170}},
        SizeCase{40, 2, true, {290, 170}}, SizeCase{40, 28, false, {290, 170}}, SizeCase{40, 6, false, {245, 185}},
        SizeCase{40, 23, true, {245, 185}}, SizeCase{40, 5, false, {288, 206}}, SizeCase{40, 11, false, {288, 206}},
        SizeCase{40, 18, false, {268, 228}}, SizeCase{40, 19, false, {260, 220}},
        // Other Russian types and type values of other countries follow the country rules.
        SizeCase{40, 0, false, {520, 112}}, SizeCase{40, 0, true, {290, 170}}, SizeCase{40, 26, false, {520, 112}},
        SizeCase{40, 29, true, {290, 170}}, SizeCase{2, 2, false, {520, 110}},
        // Group A.
        SizeCase{2, 0, false, {520, 110}}, SizeCase{2, 0, true, {305, 152}}, SizeCase{49, 0, false, {520, 110}},
        SizeCase{46, 0, true, {305, 152}}, SizeCase{11, 0, false, {520, 110}},
        // Group B.
        SizeCase{7, 0, false, {400, 130}}, SizeCase{7, 0, true, {305, 152}}, SizeCase{36, 0, false, {400, 130}},
        // The rest, two-line.
        SizeCase{24, 0, true, {305, 152}}, SizeCase{6, 0, true, {305, 152}}, SizeCase{0, 0, true, {320, 160}},
        SizeCase{15, 0, true, {170, 170}}, SizeCase{31, 0, true, {358, 162}}, SizeCase{34, 0, true, {290, 170}},
        SizeCase{50, 0, true, {290, 170}},
        // The rest, one-line.
        SizeCase{6, 0, false, {216, 76}}, SizeCase{15, 0, false, {350, 170}}, SizeCase{17, 0, false, {440, 120}},
        SizeCase{24, 0, false, {360, 110}}, SizeCase{33, 0, false, {305, 152}}, SizeCase{48, 0, false, {520, 110}},
        SizeCase{0, 0, false, {520, 112}}, SizeCase{31, 0, false, {520, 112}},
        // Values outside the country list.
        SizeCase{51, 0, true, {290, 170}}, SizeCase{-1, 0, false, {520, 112}}, SizeCase{1000, 2, false, {520, 112}}));

using Corners = std::vector<cv::Point2f>;

void expectCorners(const Corners& actual, const Corners& expected) {
  // A wrong count leaves this helper before the loop can index past the end of the corners.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-4) << "corner " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-4) << "corner " << i;
  }
}

// At 520 x 112 both stretch factors are 1, and the corners must come back exactly, without
// rounding.
TEST(NormalizePlateCornersTest, ReferenceSizeKeepsTheCorners) {
  const Corners corners = {{10.3f, 20.0f}, {60.0f, 22.5f}, {61.0f, 33.0f}, {9.0f, 31.0f}};
  EXPECT_EQ(normalizePlateCorners(corners, {520, 112}), corners);
}

TEST(NormalizePlateCornersTest, HalfWidthPlateDoublesTheHorizontalEdges) {
  // Tilted plate: the top and bottom edges grow about their midpoints, heights stay.
  const Corners corners = {{100, 50}, {140, 54}, {141, 64}, {99, 60}};
  // The factor is 520 / 260 = 2. The top edge (40, 4) has its midpoint at (120, 52), so its ends
  // move to (80, 48) and (160, 56).
  expectCorners(normalizePlateCorners(corners, {260, 112}), {{80, 48}, {160, 56}, {162, 66}, {78, 58}});
}

TEST(NormalizePlateCornersTest, TwoLinePlateGrowsSidewaysAndShrinksVertically) {
  // 290 x 170 mm: widths x 520 / 290, heights x 112 / 170 about the centre lines.
  const Corners corners = {{0, 0}, {29, 0}, {29, 17}, {0, 17}};
  // That is 26, and the half height below is 5.6, so about the centre (14.5, 8.5) the plate spans
  // x from -11.5 to 40.5 and y from 2.9 to 14.1.
  const float halfWidth = 14.5f * 520.0f / 290.0f;
  const float halfHeight = 8.5f * 112.0f / 170.0f;
  expectCorners(normalizePlateCorners(corners, {290, 170}), {{14.5f - halfWidth, 8.5f - halfHeight},
                                                             {14.5f + halfWidth, 8.5f - halfHeight},
                                                             {14.5f + halfWidth, 8.5f + halfHeight},
                                                             {14.5f - halfWidth, 8.5f + halfHeight}});
}

TEST(NormalizePlateCornersTest, VerticalStretchFollowsTheSideEdges) {
  // Slanted sides: the second stretch runs along the left and right edges.
  const Corners corners = {{10, 0}, {30, 0}, {40, 10}, {20, 10}};
  // The factor is 112 / 56 = 2. The left edge from (10, 0) to (20, 10) doubles about (15, 5) into
  // (5, -5) to (25, 15), so x moves along with y.
  expectCorners(normalizePlateCorners(corners, {520, 56}), {{5, -5}, {25, -5}, {45, 15}, {25, 15}});
}

}  // namespace
