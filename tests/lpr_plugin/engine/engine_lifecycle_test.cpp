#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>

#include "api/global_logger.h"
#include "engine_cache/gpu_engine_cache.h"
#include "fake_platecore.h"
#include "lpr_engine.h"
#include "support/speed_setup.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace PluginTest;
namespace fs = boost::filesystem;

namespace {

std::shared_ptr<DetectorConfig> MakeConfig(DeviceKind device, const std::set<std::string>& countries = {}) {
  auto config = std::make_shared<DetectorConfig>(DetectorMode::Live);
  config->SetFrameSize(1920, 1080);
  config->SetDevice(device, 0);
  config->SetCountries(countries);
  return config;
}

bool Ready(LprEngineZorvan& engine) {
  return Eventually([&] { return engine.Init(); });
}

TEST(EngineKey, PartsInOrder) {
  EngineBuildSettings settings;
  settings.device = DeviceKind::GPU;
  settings.countries = {"Russia", "Kazakhstan"};
  settings.gpuCacheDir = "D:\\cache";
  EXPECT_EQ(MakeEngineKey(settings), "GPU0-0-Kazakhstan-Russia-D:\\cache");
  EngineBuildSettings bare;
  bare.device = DeviceKind::GPU;
  bare.gpuIndex = 1;
  EXPECT_EQ(MakeEngineKey(bare), "GPU1-0-");
}

TEST(EngineLifecycle, PlateBuildArgumentsOnTheCpu) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger;
  auto config = MakeConfig(DeviceKind::CPU, {"Russia", "Germany", "Atlantis"});
  config->SetNetworksDir("/plugin/ZorvanSdk/ZorvanNetworks");
  LprEngineZorvan engine(&logger, config);
  EXPECT_TRUE(logger.HasMessage("Initializing the engine, frames will be skipped."));
  ASSERT_TRUE(Ready(engine));
  const auto builds = lib.PlateBuilds();
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0].countries, (std::vector<PlateCountry>{PlateCountry(11), PlateCountry(40)}));
  EXPECT_EQ(builds[0].networksDir, "/plugin/ZorvanSdk/ZorvanNetworks");
  EXPECT_EQ(builds[0].cacheDir, "");
  EXPECT_EQ(builds[0].backend, NNPreferredBackend::OPENCV);
  EXPECT_TRUE(builds[0].keepInMemory);
  EXPECT_EQ(lib.lastType, RecognizerType::TRACKING_CPU);
  EXPECT_EQ(lib.detector->starts, 1);
  EXPECT_TRUE(logger.HasMessage("Finished initializing lpr inference engine."));
  EXPECT_TRUE(logger.HasMessage("Finished initializing lpr detector."));
}

TEST(EngineLifecycle, CropAreasScaledToTheFrame) {
  FakeLibrary lib;
  auto config = MakeConfig(DeviceKind::CPU);
  config->SetCropAreas({{{0.5, 0.25}, {0.9999, 0.5}}});
  LprEngineZorvan engine(nullptr, config);
  ASSERT_TRUE(Ready(engine));
  ASSERT_EQ(lib.lastRegions.size(), 1u);
  EXPECT_EQ(lib.lastRegions[0][0].x, 960);
  EXPECT_EQ(lib.lastRegions[0][0].y, 270);
  EXPECT_EQ(lib.lastRegions[0][1].x, 1919);
  EXPECT_EQ(lib.lastRegions[0][1].y, 540);
}

TEST(EngineLifecycle, GpuDetectorsWithEqualKeysShareOneBuild) {
  FakeLibrary lib;
  lib.buildDelay = std::chrono::milliseconds(50);
  LprEngineZorvan first(nullptr, MakeConfig(DeviceKind::GPU, {"Russia"}));
  LprEngineZorvan second(nullptr, MakeConfig(DeviceKind::GPU, {"Russia"}));
  LprEngineZorvan other(nullptr, MakeConfig(DeviceKind::GPU, {"Germany"}));
  ASSERT_TRUE(Ready(first));
  ASSERT_TRUE(Ready(second));
  ASSERT_TRUE(Ready(other));
  EXPECT_EQ(lib.PlateBuilds().size(), 2u);
  EXPECT_EQ(lib.lastType, RecognizerType::TRACKING_GPU);
  EXPECT_EQ(lib.PlateBuilds()[0].backend, NNPreferredBackend::NVIDIA);
}

TEST(EngineLifecycle, CpuDetectorsBuildTheirOwn) {
  FakeLibrary lib;
  LprEngineZorvan first(nullptr, MakeConfig(DeviceKind::CPU, {"Russia"}));
  LprEngineZorvan second(nullptr, MakeConfig(DeviceKind::CPU, {"Russia"}));
  ASSERT_TRUE(Ready(first));
  ASSERT_TRUE(Ready(second));
  EXPECT_EQ(lib.PlateBuilds().size(), 2u);
}

TEST(EngineLifecycle, FailedBuildIsLoggedAndRetried) {
  FakeLibrary lib;
  lib.failPlateBuilds = 1;
  Zkt8Test::FakeLogger logger;
  LprEngineZorvan engine(&logger, MakeConfig(DeviceKind::CPU));
  ASSERT_TRUE(Eventually([&] {
    engine.Init();
    return logger.HasMessage(
        "Lpr inference engine initialization attempt has failed: plate networks missing Retrying.");
  }));
  EXPECT_TRUE(Ready(engine));
  EXPECT_EQ(lib.PlateBuilds().size(), 2u);
}

TEST(EngineLifecycle, VehicleEngineOnlyWhenWantedAndRecognizerNotInArchive) {
  FakeLibrary lib;
  auto config = MakeConfig(DeviceKind::CPU);
  config->SetVehicleRecognition(true);
  LprEngineZorvan live(nullptr, config);
  ASSERT_TRUE(Ready(live));
  EXPECT_TRUE(live.HasVehicleRecognizer());

  auto archive = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  archive->SetVehicleRecognition(true);
  LprEngineZorvan engine(nullptr, archive);
  ASSERT_TRUE(Ready(engine));
  EXPECT_FALSE(engine.HasVehicleRecognizer());
  EXPECT_EQ(lib.vehicleBuilds.load(), 2);

  // Off and on again: the vehicle engine stays, only the recogniser is rebuilt.
  live.ResetVehicleRecognizer();
  ASSERT_TRUE(live.Init());
  EXPECT_EQ(lib.vehicleBuilds.load(), 2);
  EXPECT_EQ(lib.recognizerBuilds, 2);
}

TEST(EngineLifecycle, ResetPlateDetectorStopsAndRebuilds) {
  FakeLibrary lib;
  LprEngineZorvan engine(nullptr, MakeConfig(DeviceKind::CPU));
  ASSERT_TRUE(Ready(engine));
  engine.ResetPlateDetector();
  EXPECT_EQ(lib.detector->stops, 1);
  EXPECT_FALSE(engine.HasPlateDetector());
  EXPECT_TRUE(engine.Init());
  EXPECT_EQ(lib.detectorBuilds, 2);
}

TEST(EngineLifecycle, SpeedCalculatorNeedsFourPointsInGeneralPosition) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger;
  auto config = MakeConfig(DeviceKind::CPU);
  config->SetSpeedEnabled(true);
  config->SetCalibrationWidth(3);
  config->SetCalibrationHeight(10);
  LprEngineZorvan engine(&logger, config);
  for (const PointList& area :
       {PointList{{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}}, PointList{{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.1}, {0.2, 0.5}}}) {
    config->SetCalibrationArea(area);
    engine.ResetSpeedCalculator();
    EXPECT_FALSE(engine.HasSpeedCalculator());
  }
  EXPECT_TRUE(
      logger.HasMessage("Speed calibration area must be four points, no three on a line; speed is not calculated."));
  config->SetCalibrationArea({{0.9, 0.9}, {0.1, 0.2}, {0.8, 0.2}, {0.2, 0.9}});
  engine.ResetSpeedCalculator();
  EXPECT_TRUE(engine.HasSpeedCalculator());

  auto archive = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  support::enableSpeed(*archive, {{0.9, 0.9}, {0.1, 0.2}, {0.8, 0.2}, {0.2, 0.9}}, 3, 10);
  LprEngineZorvan archiveEngine(nullptr, archive);
  archiveEngine.ResetSpeedCalculator();
  EXPECT_FALSE(archiveEngine.HasSpeedCalculator());
}

TEST(EngineLifecycle, BridgeInstalledByTheFirstEngineWithALogger) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger first(0), second(0);
  { LprEngineZorvan silent(nullptr, MakeConfig(DeviceKind::CPU)); }
  ZorvanNumbers::GlobalLogger::logMessage(0, "before");
  { LprEngineZorvan engine(&first, MakeConfig(DeviceKind::CPU)); }
  { LprEngineZorvan engine(&second, MakeConfig(DeviceKind::CPU)); }
  ZorvanNumbers::GlobalLogger::logMessage(0, "library error");
  EXPECT_FALSE(first.HasMessage("before"));
  EXPECT_TRUE(first.HasMessage("library error"));
  EXPECT_FALSE(second.HasMessage("library error"));
}

TEST(EngineLifecycle, GpuBuildVerifiesTheCacheAndStampsIt) {
  const fs::path root = fs::temp_directory_path() / fs::unique_path("plugin-cache-%%%%-%%%%");
  const fs::path kind = root / "zorvan" / "2022.10.04" / "lpr";
  fs::create_directories(kind);
  { std::ofstream(kind / "stale.engine") << "old"; }
  WriteVerificationFile(kind);
  { std::ofstream(kind / "stale.engine") << "changed"; }
  ::setenv("GPU_CACHE_DIR", root.string().c_str(), 1);

  FakeLibrary lib;
  auto config = MakeConfig(DeviceKind::GPU);
  config->SetGpuCacheDir(root.string());
  LprEngineZorvan engine(nullptr, config);
  ASSERT_TRUE(Ready(engine));
  const auto builds = lib.PlateBuilds();
  ASSERT_EQ(builds.size(), 1u);  // the rejected cache did not fail the build
  EXPECT_EQ(builds[0].cacheDir, kind.string());
  EXPECT_FALSE(builds[0].keepInMemory);
  EXPECT_FALSE(fs::exists(kind / "stale.engine"));
  EXPECT_TRUE(fs::exists(kind / kVerificationFileName));
  ::unsetenv("GPU_CACHE_DIR");
  fs::remove_all(root);
}

}  // namespace
