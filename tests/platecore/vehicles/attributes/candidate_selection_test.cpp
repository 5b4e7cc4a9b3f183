/*
 * Checks how raw network scores become a short list of vehicles. Scores are ranked, outputs
 * without a label row are dropped, and up to three candidates are taken until their sum is high
 * enough or the next score is too low. A best score under 0.4 gives the no-answer row with score 0
 * instead. The brand test at the end is separate and covers exact text matching.
 */
#include "vehicles/candidate_selection.h"

#include <gtest/gtest.h>

namespace {

using namespace ZorvanNumbers;

// Brand numbers equal row numbers, so a wrong row shows up by name. With row 0 reserved for no
// answer, labels(10) has room for outputs 0 to 8.
std::vector<VehicleInfo> labels(int rows) {
  std::vector<VehicleInfo> rowsList = {{"Unknown", "Unknown", 0}};
  for (int i = 1; i < rows; ++i) rowsList.push_back({"Brand" + std::to_string(i), "Model" + std::to_string(i), 1});
  return rowsList;
}

// Scores for outputs 0, 1, 2, ... in output order.
ScoreList inOrder(std::vector<float> values) {
  // The output index travels with its score, which lets the selection reorder the pairs and still
  // find the right label row.
  ScoreList scores;
  for (std::size_t i = 0; i < values.size(); ++i) scores.emplace_back(static_cast<int>(i), values[i]);
  return scores;
}

struct SelectionCase {
  std::vector<float> scores;
  std::vector<int> rows;  // expected candidate rows, best first
};

class CandidateSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(CandidateSelectionTest, StopsByTheThresholds) {
  const std::vector<VehicleInfo> rows = labels(10);
  const auto candidates = selectVehicleCandidates(inOrder(GetParam().scores), rows);
  ASSERT_EQ(candidates.size(), GetParam().rows.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const int row = GetParam().rows[i];
    EXPECT_EQ(candidates[i].vehicle.brand, rows[static_cast<std::size_t>(row)].brand);
    // Rows are one ahead of outputs, so row - 1 leads back to the score given for that candidate.
    EXPECT_EQ(candidates[i].score, GetParam().scores[static_cast<std::size_t>(row - 1)]);
  }
}

// 0.6 + 0.35 = 0.95 is enough to stop at two. 0.5 + 0.3 = 0.8 is not, so a third is considered:
// 0.15 is taken but 0.09 is too small. In the unsorted case 0.12 misses out only because three are
// already chosen.
INSTANTIATE_TEST_SUITE_P(Table, CandidateSelectionTest,
                         ::testing::Values(SelectionCase{{0.95f, 0.03f, 0.02f}, {1}},
                                           SelectionCase{{0.6f, 0.35f, 0.05f}, {1, 2}},
                                           SelectionCase{{0.5f, 0.3f, 0.15f}, {1, 2, 3}},
                                           SelectionCase{{0.5f, 0.3f, 0.09f}, {1, 2}},
                                           // Unsorted input; at most three even when the sum stays low.
                                           SelectionCase{{0.1f, 0.2f, 0.4f, 0.15f, 0.12f}, {3, 2, 4}},
                                           // The best alone is exactly 0.4: still taken.
                                           SelectionCase{{0.4f, 0.3f, 0.3f}, {1, 2, 3}}));

TEST(CandidateSelectionTest, LowBestScoreGivesTheNoAnswerRow) {
  // The best score, 0.39, is just under the limit. The answer is still one candidate, so callers
  // have to look at the brand or the score, not at the size.
  const auto candidates = selectVehicleCandidates(inOrder({0.2f, 0.39f, 0.3f}), labels(5));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].vehicle.brand, "Unknown");
  EXPECT_EQ(candidates[0].vehicle.model, "Unknown");
  EXPECT_EQ(candidates[0].vehicle.vehicleClass, 0);
  EXPECT_EQ(candidates[0].score, 0.0f);
}

TEST(CandidateSelectionTest, OutputsBeyondTheLastRowAreDropped) {
  // Four rows name outputs 0 to 2; output 3 (the best) has no row.
  const auto candidates = selectVehicleCandidates(inOrder({0.05f, 0.95f, 0.0f, 0.99f}), labels(4));
  // With 0.99 gone, output 1 is the best and names row 2. Its 0.95 is enough alone, so output 0 is
  // not added.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].vehicle.brand, "Brand2");
  EXPECT_EQ(candidates[0].score, 0.95f);
}

TEST(CandidateSelectionTest, NothingToSelectGivesAnEmptyAnswer) {
  EXPECT_TRUE(selectVehicleCandidates({}, labels(4)).empty());
  // The list holds only the no-answer row, so output 0 would need row 1, which does not exist.
  // Here the result is empty, unlike the no-answer row given for low scores.
  EXPECT_TRUE(selectVehicleCandidates(inOrder({0.9f}), labels(1)).empty());
  EXPECT_TRUE(selectVehicleCandidates(inOrder({0.9f}), {}).empty());
}

// The comparison respects case and uses the complete brand, so "gaz" and "VAZ" without "Lada" do
// not match. For Chevrolet the model decides as well, and the same model under another brand does
// not count.
TEST(DomesticBrandTest, WholeTextsOnly) {
  for (const char* brand : {"GAZ", "KamAZ", "LiAZ", "PAZ", "UAZ", "VAZ Lada", "ZIL", "MAZ", "Ural", "Ikarus"})
    EXPECT_TRUE(isDomesticBrand(brand, "any")) << brand;
  EXPECT_TRUE(isDomesticBrand("Chevrolet", "2123 Niva"));
  EXPECT_FALSE(isDomesticBrand("Chevrolet", "Niva"));
  EXPECT_FALSE(isDomesticBrand("gaz", ""));
  EXPECT_FALSE(isDomesticBrand("VAZ", "Lada"));
  EXPECT_FALSE(isDomesticBrand("Toyota", "2123 Niva"));
}

}  // namespace
