/*
 * Checks that a track's direction and angle come from its first and last box, by position or by
 * size, and what unknown tracks give.
 */
#include "track_report_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace LprZorvan;

namespace {

TEST(TrackReportRegistry, DirectionByEitherAlgorithm) {
  TrackReportRegistry registry;
  registry.Update(1, {0.1, 0.2, 0.1, 0.1});
  EXPECT_EQ(registry.GetDirection(1), 0);  // first and last the same
  registry.Update(1, {0.5, 0.4, 0.05, 0.05});
  EXPECT_EQ(registry.GetDirection(1), 1);  // lower in the image
  registry.SetAlgorithm(ByScaleChange);
  EXPECT_EQ(registry.GetDirection(1), 2);  // smaller
  registry.Update(1, {0.5, 0.2, 0.2, 0.2});
  EXPECT_EQ(registry.GetDirection(1), 1);
  registry.SetAlgorithm(ByCooridnates);
  // Both y are 0.2. The centres differ, 0.25 and 0.3, so the box corner is what counts.
  EXPECT_EQ(registry.GetDirection(1), 0);  // sideways only
  EXPECT_EQ(registry.MovementAngle(1), 0);
  registry.Update(1, {0.1, 0.1, 0.1, 0.1});
  // y falls from 0.2 to 0.1 with x unchanged: straight up is 270.
  EXPECT_EQ(registry.MovementAngle(1), 270);
}

TEST(TrackReportRegistry, UnknownTracks) {
  TrackReportRegistry registry;
  EXPECT_EQ(registry.GetDirection(9), 0);
  EXPECT_EQ(registry.DirectionByScaleChange(9), 0);
  registry.Erase(9);
  EXPECT_THROW(registry.MovementAngle(9), std::out_of_range);
}

}  // namespace
