/*
 * Checks which change flags the setters of DetectorConfig raise, and when its speed settings count
 * as valid. The four flags are read as one text, so a comparison also shows that the other flags
 * stayed down. A raised flag stays up until it is cleared while the values themselves remain, so
 * the tests clear between steps and then set the same value again to tell a change from a repeat.
 */
#include "detector_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/speed_setup.h"

using namespace LprZorvan;

namespace {

// The flags as one text, to compare in one line: R(ebuild) P(late) V(ehicle) S(peed).
std::string flags(const DetectorConfig& c) {
  std::string text;
  text += c.RebuildEngine() ? 'R' : '-';
  text += c.ResetPlateDetector() ? 'P' : '-';
  text += c.ResetVehicleRecognizer() ? 'V' : '-';
  text += c.ResetSpeedCalculator() ? 'S' : '-';
  return text;
}

// ClearRebuildEngine also takes down the plate and vehicle flags, as ClearRebuildLeavesSpeedReset
// checks, so these two calls lower all four.
void clearAll(DetectorConfig& c) {
  c.ClearRebuildEngine();
  c.ClearResetSpeedCalculator();
}

TEST(DetectorConfig, FreshConfiguration) {
  for (const auto mode : {DetectorMode::Archive, DetectorMode::Live, DetectorMode::Parking}) {
    const DetectorConfig c(mode);
    EXPECT_EQ(c.Mode(), mode);
    EXPECT_EQ(c.MinInterval(), mode == DetectorMode::Parking ? 150 : 0);
    EXPECT_EQ(c.Device(), DeviceKind::CPU);
    EXPECT_EQ(c.GpuIndex(), 0);
    EXPECT_EQ(c.ForceReportTimeoutMs(), -1);
    EXPECT_FALSE(c.SpeedEnabled());
    EXPECT_FALSE(c.VehicleRecognition());
    EXPECT_EQ(c.GetSpeedUnit(), SpeedUnit::Kmph);
    // A fresh configuration asks for an engine and a plate detector at once; the speed flag waits
    // for valid speed settings.
    EXPECT_EQ(flags(c), "RP--");
    EXPECT_EQ(c.IsArchive(), mode == DetectorMode::Archive);
  }
}

TEST(DetectorConfig, ChangeFlags) {
  DetectorConfig c(DetectorMode::Live);
  clearAll(c);
  c.SetDevice(DeviceKind::GPU, 1);
  EXPECT_EQ(flags(c), "R---");
  clearAll(c);
  c.SetDevice(DeviceKind::GPU, 1);
  EXPECT_EQ(flags(c), "----");

  c.SetFrameSize(0, 0);
  EXPECT_EQ(flags(c), "----");
  c.SetFrameSize(640, 0);
  EXPECT_EQ(flags(c), "-P--");
  clearAll(c);

  const PolylineList areas{{{0.1, 0.1}, {0.9, 0.9}}};
  c.SetCropAreas(areas);
  clearAll(c);
  c.SetCropAreas(areas);  // the same areas still reset the plate recogniser
  EXPECT_EQ(flags(c), "-P--");
  clearAll(c);

  c.SetCountries({"Russia"});
  EXPECT_EQ(flags(c), "R---");
  clearAll(c);
  c.SetCountries({"Russia"});
  c.SetGpuCacheDir("");
  c.SetNetworksDir("");
  EXPECT_EQ(flags(c), "----");
  c.SetNetworksDir("/nets");
  EXPECT_EQ(flags(c), "R---");
  clearAll(c);

  c.SetVehicleRecognition(true);
  EXPECT_EQ(flags(c), "--V-");
  c.ClearResetVehicleRecognizer();
  c.SetVehicleRecognition(true);
  EXPECT_EQ(flags(c), "----");
}

TEST(DetectorConfig, SpeedResetOnlyOnceValidAndOnEveryLaterChange) {
  DetectorConfig c(DetectorMode::Live);
  clearAll(c);
  c.SetSpeedEnabled(true);
  EXPECT_EQ(flags(c), "----");
  c.SetCalibrationArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  c.SetCalibrationWidth(3.5);
  EXPECT_EQ(flags(c), "----");
  // Enabled, area and width are in place, so the height is the value that makes the settings valid
  // and raises S.
  c.SetCalibrationHeight(10);
  EXPECT_TRUE(c.IsSpeedConfigValid());
  EXPECT_EQ(flags(c), "---S");
  c.ClearResetSpeedCalculator();
  c.SetCalibrationWidth(4);
  EXPECT_EQ(flags(c), "---S");
  c.ClearResetSpeedCalculator();

  // A new frame size needs a new calibration in pixels.
  c.SetFrameSize(1920, 1080);
  EXPECT_EQ(flags(c), "-P-S");
  clearAll(c);

  // Switching speed off raises nothing, yet ends validity although area, width and height are
  // still set.
  c.SetSpeedEnabled(false);
  EXPECT_EQ(flags(c), "----");
  EXPECT_FALSE(c.IsSpeedConfigValid());
}

TEST(DetectorConfig, NonFiniteCalibrationIsNotValid) {
  DetectorConfig c(DetectorMode::Live);
  support::enableSpeed(c, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, std::nan(""), 2);
  EXPECT_FALSE(c.IsSpeedConfigValid());
  // Infinity passes a test for greater than zero where NaN fails it, so each needs its own check.
  c.SetCalibrationWidth(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(c.IsSpeedConfigValid());
}

TEST(DetectorConfig, ClearRebuildLeavesSpeedReset) {
  DetectorConfig c(DetectorMode::Live);
  c.SetVehicleRecognition(true);
  c.SetSpeedEnabled(true);
  // One point is enough for S to be raised: the corners are not counted at this level.
  c.SetCalibrationArea({{0, 0}});
  c.SetCalibrationWidth(1);
  c.SetCalibrationHeight(1);
  EXPECT_EQ(flags(c), "RPVS");
  c.ClearRebuildEngine();
  EXPECT_EQ(flags(c), "---S");
}

TEST(DetectorConfig, ZeroTimeoutMeansNever) {
  DetectorConfig c(DetectorMode::Live);
  c.SetForceReportTimeout(0);
  // Almost 25 days in milliseconds, so the timeout practically never comes; -1 stays the mark of a
  // fresh configuration.
  EXPECT_EQ(c.ForceReportTimeoutMs(), std::numeric_limits<std::int32_t>::max());
  c.SetForceReportTimeout(5000);
  EXPECT_EQ(c.ForceReportTimeoutMs(), 5000);
}

TEST(CountryNames, EveryCodeOnce) {
  const auto& names = CountryNames();
  ASSERT_EQ(names.size(), 51u);
  EXPECT_EQ(names.begin()->second, "Armenia");
  EXPECT_EQ(CountryName(ZorvanNumbers::PlateCountry(40)), "Russia");
  EXPECT_EQ(CountryName(ZorvanNumbers::PlateCountry(48)), "Vietnam");
  EXPECT_EQ(CountryName(ZorvanNumbers::PlateCountry(49)), "Other");
  EXPECT_EQ(names.rbegin()->second, "Not number");
  // A code outside the table gives an empty name instead of throwing.
  EXPECT_EQ(CountryName(ZorvanNumbers::PlateCountry(51)), "");
  EXPECT_EQ(DeviceNames().at(DeviceKind::GPU), "GPU");
  EXPECT_EQ(DeviceNames().at(DeviceKind::CPU), "CPU");
}

}  // namespace
