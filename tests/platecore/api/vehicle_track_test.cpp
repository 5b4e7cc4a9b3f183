/*
 * Builds vehicle values by hand and checks what their accessors report, with no image or
 * recogniser involved. Vehicle is compared as a label plus a box, while VehicleTrack is checked
 * for how it picks its best box by index and what a copy or move leaves behind. The last test
 * covers the text that VehicleInfo makes of brand and model.
 */
#include "api/vehicle_track.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "api/vehicle_info.h"

using namespace ZorvanNumbers;

TEST(Vehicle, ComparesRectThenLabel) {
  const Vehicle v(10, ZNRect{1, 2, 3, 4});
  EXPECT_EQ(v, Vehicle(10, ZNRect{1, 2, 3, 4}));
  EXPECT_NE(v, Vehicle(11, ZNRect{1, 2, 3, 4}));
  EXPECT_NE(v, Vehicle(10, ZNRect{1, 2, 3, 5}));
  static_assert(std::is_trivially_copyable_v<Vehicle>);
  static_assert(!std::is_default_constructible_v<Vehicle>);
}

// Only the second constructor argument varies here. Zero counts as present, so a default track,
// whose result id is 0, reports a plate link too.
TEST(VehicleTrack, PlateLinkIsAbsentOnlyForMinusOne) {
  EXPECT_TRUE(VehicleTrack().hasTrackLicensePlate());
  EXPECT_TRUE(VehicleTrack(1, 0, {}, 0, false).hasTrackLicensePlate());
  EXPECT_TRUE(VehicleTrack(1, 7, {}, 0, false).hasTrackLicensePlate());
  EXPECT_FALSE(VehicleTrack(1, -1, {}, 0, false).hasTrackLicensePlate());
}

TEST(VehicleTrack, DefaultIsAllZero) {
  const VehicleTrack t;
  EXPECT_EQ(t.trackVehicleId(), 0);
  EXPECT_EQ(t.trackResultId(), 0);
  EXPECT_TRUE(t.vehicles().empty());
  EXPECT_FALSE(t.isMotorcycle());
}

// With two boxes, index 1 picks the second; 2 is one past the end and -1 lies before the start,
// and both give label 0 with a zero box.
TEST(VehicleTrack, BestVehicleIsTheIndexedBoxOrAnEmptyOne) {
  const std::vector<Vehicle> boxes = {Vehicle(1, ZNRect{0, 0, 5, 5}), Vehicle(2, ZNRect{1, 1, 6, 6})};
  EXPECT_EQ(VehicleTrack(3, -1, boxes, 1, true).bestVehicle(), boxes[1]);
  const Vehicle empty(0, ZNRect{0, 0, 0, 0});
  EXPECT_EQ(VehicleTrack().bestVehicle(), empty);
  EXPECT_EQ(VehicleTrack(3, -1, boxes, 2, true).bestVehicle(), empty);
  EXPECT_EQ(VehicleTrack(3, -1, boxes, -1, true).bestVehicle(), empty);
}

TEST(VehicleTrack, CopyOnlyAndSelfAssignmentSafe) {
  const std::vector<Vehicle> boxes = {Vehicle(1, ZNRect{0, 0, 5, 5})};
  VehicleTrack t(3, 4, boxes, 0, true);
  VehicleTrack& alias = t;
  t = alias;
  // Moving copies, so t must keep all its values and the loop can check source and target alike.
  VehicleTrack moved(std::move(t));             // NOLINT(performance-move-const-arg): a copy-only move is under test
  for (const VehicleTrack* v : {&t, &moved}) {  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(v->trackVehicleId(), 3);
    EXPECT_EQ(v->trackResultId(), 4);
    EXPECT_EQ(v->vehicles(), boxes);
    EXPECT_EQ(v->bestVehicle(), boxes[0]);
    EXPECT_TRUE(v->isMotorcycle());
  }
}

TEST(VehicleInfo, BrandModelJoinsWithOneBlank) {
  const VehicleInfo info{"Lada", "Vesta", static_cast<int>(VehicleClassId::Car)};
  EXPECT_EQ(info.brandModel(), "Lada Vesta");
  EXPECT_EQ(VehicleInfo{}.brandModel(), " ");
}
