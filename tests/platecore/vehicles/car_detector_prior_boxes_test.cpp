/*
 * Pins the car detector's prior box table to known values. The table holds four corner values for
 * each of 5376 priors, followed by four variances for each. The first 4096 priors come from a 32 x
 * 32 grid with four boxes per cell, the other 1280 from a 16 x 16 grid with five. The tests check
 * selected corners, the layout with its variances, and corners that lie outside the 0 to 1 range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "vehicles/car_detector_prior_boxes.h"

using namespace ZorvanNumbers;

namespace {

// The float nearest to a six-digit decimal, as the table stores it.
float stored(const char* decimal) { return std::strtof(decimal, nullptr); }

}  // namespace

TEST(CarDetectorPriorBoxes, TellingRowsAreExact) {
  struct Row {
    int prior;
    const char* corners[4];
  };
  // Neighbouring rows show the order: prior 4 is prior 0 moved right by 1/32, and prior 128 (32
  // cells * 4) is prior 0 moved down by 1/32. In the second grid, prior 4101 is prior 4096 moved
  // right by 1/16.
  const Row rows[] = {
      {0, {"0.00163246", "-0.00837164", "0.0296175", "0.0396216"}},
      {1, {"-0.00977851", "-0.0414031", "0.0410285", "0.0726531"}},
      {3, {"-0.0304149", "-0.151156", "0.0616649", "0.182406"}},
      {4, {"0.0328825", "-0.00837164", "0.0608675", "0.0396216"}},
      {128, {"0.00163246", "0.0228784", "0.0296175", "0.0708716"}},
      {4095, {"0.938335", "0.817594", "1.03041", "1.15116"}},
      {4096, {"-0.0700478", "-0.0524799", "0.132548", "0.11498"}},
      {4098, {"-0.0654882", "-0.340338", "0.127988", "0.402838"}},
      {4100, {"-0.262369", "-0.254744", "0.324869", "0.317244"}},
      {4101, {"-0.0075478", "-0.0524799", "0.195048", "0.11498"}},
      {5375, {"0.675131", "0.682756", "1.26237", "1.25474"}},
  };
  const std::vector<float>& table = carDetectorPriorBoxes();
  for (const Row& row : rows) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(table[4 * row.prior + k], stored(row.corners[k])) << "prior " << row.prior << " value " << k;
    }
  }
}

TEST(CarDetectorPriorBoxes, LayoutAndVariances) {
  const std::vector<float>& table = carDetectorPriorBoxes();
  // Asserted, not just expected, because the indexing below would run past a shorter table.
  ASSERT_EQ(table.size(), 43008u);
  EXPECT_EQ(table[0], stored("0.00163246"));
  EXPECT_EQ(table[21503], stored("1.25474"));
  for (std::size_t p = 0; p < kCarDetectorPriorCount; ++p) {
    const float* v = &table[4 * (kCarDetectorPriorCount + p)];
    ASSERT_EQ(v[0], 0.1f);
    ASSERT_EQ(v[1], 0.1f);
    ASSERT_EQ(v[2], 0.2f);
    ASSERT_EQ(v[3], 0.2f);
  }
}

TEST(CarDetectorPriorBoxes, BordersAreNotClipped) {
  const std::vector<float>& table = carDetectorPriorBoxes();
  int outside32 = 0;
  int outside16 = 0;
  for (std::size_t p = 0; p < kCarDetectorPriorCount; ++p) {
    const float* b = &table[4 * p];
    const bool outside = std::any_of(b, b + 4, [](float v) { return v < 0.0f || v > 1.0f; });
    (p < 4096 ? outside32 : outside16) += outside ? 1 : 0;
  }
  EXPECT_EQ(outside32, 856);
  EXPECT_EQ(outside16, 816);
  const auto boxes = table.begin() + 21504;
  EXPECT_EQ(*std::min_element(table.begin(), boxes), stored("-0.340338"));
  EXPECT_EQ(*std::max_element(table.begin(), boxes), stored("1.34034"));
  // Prior 5298 is 4096 + 240 * 5 + 2: the third box of cell 240, first in the bottom row. Its
  // centre is at y = 15.5 / 16 = 0.96875, and half its height, 0.371588, takes it to 1.34034.
  EXPECT_EQ(table[4 * 5298 + 3], stored("1.34034"));
}
