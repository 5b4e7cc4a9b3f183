#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_platecore.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace ZKT8;

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    detector = std::make_unique<LprDetector>(&sink, &logger, "/plugin", &factory, DetectorMode::Live);
  }
  // The configuration with every change flag cleared.
  DetectorConfig& Cleared() {
    auto& config = const_cast<DetectorConfig&>(detector->Config());
    config.ClearRebuildEngine();
    config.ClearResetSpeedCalculator();
    return config;
  }

  Zkt8Test::FakeLogger logger{3};
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  std::unique_ptr<LprDetector> detector;
};

TEST_F(Settings, TextSettingCodes) {
  struct Case {
    const char* name;
    const char* value;
    std::int32_t code;
  };
  const Case cases[] = {
      {"mode", "CPU", Ok},           {"mode", "GPU3", Ok},          {"mode", "gpu1", BadValue},
      {"mode", "GPU", BadValue},     {"mode", "GPUx", BadValue},    {"mode", "TPU1", BadValue},
      {"directionDetectionAlg", "ByCooridnates", Ok},               {"directionDetectionAlg", "ByScaleChange", Ok},
      {"directionDetectionAlg", "ByCoordinates", BadValue},         {"SpeedCalculation", "Off", Ok},
      {"SpeedCalculation", "Kmph", Ok}, {"SpeedCalculation", "Mph", Ok}, {"SpeedCalculation", "kmph", BadValue},
      {"country_1", "Russia", Ok},   {"country_23", "Germany", Ok}, {"country_", "Russia", NotSupported},
      {"country_0", "Russia", NotSupported},                        {"country_6", "Russia", NotSupported},
      {"numOfThreads", "8", NotSupported},                          {"Mode", "CPU", NotSupported},
      {nullptr, "CPU", InvalidArgument},                            {"mode", nullptr, InvalidArgument},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detector->SetValue(c.name, c.value), c.code)
        << (c.name ? c.name : "null") << "=" << (c.value ? c.value : "null");
  EXPECT_EQ(detector->Config().Countries(), (std::set<std::string>{"", "Russia", "Germany"}));
  EXPECT_EQ(detector->Config().GetSpeedUnit(), SpeedUnit::Mph);
  EXPECT_EQ(detector->Registry().Algorithm(), ByScaleChange);
  EXPECT_TRUE(logger.HasMessage("Setting 'country_0' names no country slot 1 to 5; ignored"));
  EXPECT_TRUE(logger.HasMessage("Setting 'mode' does not accept 'GPUx'"));
}

TEST_F(Settings, ModeAndCountriesRaiseRebuildOnlyOnChange) {
  DetectorConfig& config = Cleared();
  ASSERT_EQ(detector->SetValue("mode", "GPU1"), Ok);
  EXPECT_TRUE(config.RebuildEngine());
  EXPECT_EQ(config.GpuIndex(), 1);
  config.ClearRebuildEngine();
  ASSERT_EQ(detector->SetValue("mode", "GPU1"), Ok);
  EXPECT_FALSE(config.RebuildEngine());
  ASSERT_EQ(detector->SetValue("mode", "GPU12"), Ok);
  EXPECT_EQ(config.GpuIndex(), 2);
  config.ClearRebuildEngine();

  ASSERT_EQ(detector->SetValue("country_2", "Russia"), Ok);
  EXPECT_EQ(config.Countries(), (std::set<std::string>{"", "Russia"}));
  EXPECT_TRUE(config.RebuildEngine());
  config.ClearRebuildEngine();
  ASSERT_EQ(detector->SetValue("country_2", "Russia"), Ok);
  ASSERT_EQ(detector->SetValue("country_4", "Russia"), Ok);
  EXPECT_FALSE(config.RebuildEngine());
}

TEST_F(Settings, NumberAndBoolSettings) {
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 5), Ok);
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), 5000);
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 0), Ok);
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 2147484), BadValue);
  EXPECT_EQ(detector->SetValue("forceReportTimeout", -2147484), BadValue);
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(logger.HasMessage("Setting 'forceReportTimeout' of 2147484 seconds is out of range"));
  EXPECT_EQ(detector->SetValue("minPlateAR", 70), Ok);
  EXPECT_EQ(detector->Config().MinPlateAR(), 70);
  EXPECT_EQ(detector->SetValue("numOfThreads", 8), Ok);
  EXPECT_EQ(detector->SetValue("FrameScale", 2), Ok);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3), NotSupported);
  EXPECT_EQ(detector->SetValue(nullptr, 3), InvalidArgument);

  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3.5), Ok);
  EXPECT_EQ(detector->Config().CalibrationWidth(), 3.5f);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", std::nan("")), BadValue);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", std::numeric_limits<double>::infinity()), BadValue);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 1e300), BadValue);
  EXPECT_EQ(detector->Config().CalibrationHeight(), 0.0f);
  EXPECT_EQ(detector->SetValue("minPlateAR", 1.0), NotSupported);

  EXPECT_EQ(detector->SetValue("enableVehicleRecognition", true), Ok);
  EXPECT_TRUE(detector->Config().VehicleRecognition());
  EXPECT_EQ(detector->SetValue("SpeedCalculation", true), NotSupported);
  EXPECT_EQ(detector->SetRectangles("any", nullptr), NotSupported);
  EXPECT_EQ(detector->SetMask("any", nullptr), NotSupported);
}

TEST_F(Settings, SpeedConfigurationCompletedBySettings) {
  DetectorConfig& config = Cleared();
  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Kmph"), Ok);
  EXPECT_FALSE(config.ResetSpeedCalculator());
  Zkt8Test::FakePolyline area({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}});
  area.SetId("1");
  area.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator areas({&area});
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3.0), Ok);
  EXPECT_FALSE(config.ResetSpeedCalculator());
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 6.0), Ok);
  EXPECT_TRUE(config.ResetSpeedCalculator());

  area.SetAlive(false);
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  EXPECT_TRUE(config.CalibrationArea().empty());
  EXPECT_FALSE(config.IsSpeedConfigValid());
}

TEST_F(Settings, CropPolylinesMergeByIdInIdOrder) {
  DetectorConfig& config = Cleared();
  config.ClearResetPlateDetector();
  Zkt8Test::FakePolyline b({{0.5, 0.5}}), a({{0.1, 0.1}, {0.2, 0.2}});
  b.SetId("b");
  b.SetAlive(true);
  a.SetId("a");
  a.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator both({&b, &a});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &both), Ok);
  ASSERT_EQ(config.CropAreas().size(), 2u);
  EXPECT_EQ(config.CropAreas()[0], (PointList{{0.1, 0.1}, {0.2, 0.2}}));
  EXPECT_TRUE(config.ResetPlateDetector());
  config.ClearResetPlateDetector();

  a.SetAlive(false);
  Zkt8Test::FakePolylineEnumerator onlyA({&a});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &onlyA), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{{{0.5, 0.5}}}));
  EXPECT_TRUE(config.ResetPlateDetector());

  Zkt8Test::FakePolyline noId({{0.3, 0.3}}), invalid({{0.4, 0.4}});
  noId.SetAlive(true);
  invalid.SetId("INVALID");
  invalid.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator ids({&noId, &invalid});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &ids), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{{{0.4, 0.4}}, {{0.5, 0.5}}}));

  EXPECT_EQ(detector->SetPolylines("other", &ids), NotSupported);
  EXPECT_EQ(detector->SetPolylines(nullptr, &ids), InvalidArgument);
  EXPECT_EQ(detector->SetPolylines("cropPolyline", nullptr), InvalidArgument);
}

}  // namespace
