#include "plates/best_plate.h"

#include <gtest/gtest.h>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;
using testing::makeTrack;

TEST(BestPlateTest, SingleReadingIsBest) {
  EXPECT_EQ(selectBestPlateIndex("A123BC77", makeTrack({makePlate("A123BC77", {960, 700})})), 0);
}

TEST(BestPlateTest, EachEditFromTheConsensusDividesTheScore) {
  const PlateTrack track = makeTrack(
      {makePlate("A123BC78", {960, 700}), makePlate("A123BC77", {960, 700}), makePlate("A123BC77", {960, 700})});
  EXPECT_EQ(selectBestPlateIndex("A123BC77", track), 1);  // the earliest of the equal best
}

TEST(BestPlateTest, PrefersTheVehicleInsideTheFrame) {
  // At y = 300 the tall-vehicle region (615 px above the plate) leaves the
  // frame while the car region (231 px above) stays inside.
  const PlateTrack track = makeTrack({makePlate("A123BC77", {960, 300}), makePlate("A123BC77", {960, 700})});
  EXPECT_EQ(selectBestPlateIndex("A123BC77", track), 1);
  // A plate 1.5 times as wide outweighs the lost tall region.
  const PlateTrack wide =
      makeTrack({makePlate("A123BC77", {960, 700}), makePlate("A123BC77", {960, 300}, 0.9f, 150, 30)});
  EXPECT_EQ(selectBestPlateIndex("A123BC77", wide), 1);
  // Near the left border both regions are half outside.
  const PlateTrack side = makeTrack({makePlate("A123BC77", {60, 700}), makePlate("A123BC77", {960, 700})});
  EXPECT_EQ(selectBestPlateIndex("A123BC77", side), 1);
}

TEST(BestPlateTest, EmptyConsensusPrefersShortTexts) {
  const PlateTrack track = makeTrack({makePlate("A123BC77", {960, 700}), makePlate("A12", {960, 700})});
  EXPECT_EQ(selectBestPlateIndex("", track), 1);
}

TEST(BestPlateTest, DegenerateReadingsAreRankedWithoutFailing) {
  // A first reading of zero width and a reading with all corners on one point.
  const PlateTrack track =
      makeTrack({makePlate("A123BC77", {960, 700}, 0.9f, 0, 0), makePlate("A123BC77", {960, 700}, 0.9f, 50, 10),
                 makePlate("A123BC77", {960, 700}, 0.9f, 100, 20)});
  EXPECT_EQ(selectBestPlateIndex("A123BC77", track), 2);

  PlateTrack cornerless;
  cornerless.addCandidate(PlateCandidate(), cv::Mat());
  EXPECT_EQ(selectBestPlateIndex("A123BC77", cornerless), 0);
}

}  // namespace
}  // namespace ZorvanNumbers
