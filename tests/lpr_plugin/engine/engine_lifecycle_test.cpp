/*
 * Runs the LPR engine against faked library builders and checks what it builds, shares, logs,
 * rebuilds and caches. Each engine test creates its FakeLibrary before its engines, so the engines
 * are destroyed first and the builders they call outlive them. Ready polls Init until the build is
 * done; only then are the counters and recorded arguments of the fake read. The cache tests also
 * set the process-wide GPU_CACHE_DIR and make directories below the temporary one, and undo both
 * at their end. Some warnings are expected once per process, so those tests depend on what ran
 * before them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <boost/filesystem.hpp>

#include "api/global_logger.h"
#include "engine_cache/gpu_engine_cache.h"
#include "fake_platecore.h"
#include "gpu_cache_plan.h"
#include "host_log.h"
#include "lpr_engine.h"
#include "support/speed_setup.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace PluginTest;
namespace fs = boost::filesystem;

namespace {

// Gives a live-mode configuration for device index 0 with a 1920x1080 frame, the size by which the
// relative areas in the tests are scaled to pixels. Without countries the engine still starts, but
// logs an error about it.
std::shared_ptr<DetectorConfig> MakeConfig(DeviceKind device, const std::set<std::string>& countries = {}) {
  auto config = std::make_shared<DetectorConfig>(DetectorMode::Live);
  config->SetFrameSize(1920, 1080);
  config->SetDevice(device, 0);
  config->SetCountries(countries);
  return config;
}

// Polls Init until it returns true or five seconds pass. That limit also has to cover the pause of
// a second before a failed build is tried again.
bool Ready(LprEngineZorvan& engine) {
  return Eventually([&] { return engine.Init(); });
}

TEST(EngineKey, PartsInOrder) {
  EngineBuildSettings settings;
  settings.device = DeviceKind::GPU;
  settings.countries = {"Russia", "Kazakhstan"};
  settings.gpuCacheDir = "D:\\cache";
  // The countries are written as Russia, Kazakhstan but appear in sorted order, so the same
  // selection gives the same key however it was entered.
  EXPECT_EQ(MakeEngineKey(settings), "GPU0-0-Kazakhstan-Russia-D:\\cache");
  EngineBuildSettings bare;
  bare.device = DeviceKind::GPU;
  bare.gpuIndex = 1;
  // Without countries and cache directory the key simply ends after the dash; only the device
  // index tells this one from another bare GPU key.
  EXPECT_EQ(MakeEngineKey(bare), "GPU1-0-");
}

TEST(EngineLifecycle, PlateBuildArgumentsOnTheCpu) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger;
  auto config = MakeConfig(DeviceKind::CPU, {"Russia", "Germany", "Atlantis"});
  config->SetNetworksDir("/plugin/ZorvanSdk/ZorvanNetworks");
  LprEngineZorvan engine(&logger, config);
  // Expected straight after construction, before the first Init call.
  EXPECT_TRUE(logger.HasMessage("Initializing the engine, frames will be skipped."));
  ASSERT_TRUE(Ready(engine));
  const auto builds = lib.PlateBuilds();
  ASSERT_EQ(builds.size(), 1u);
  // Three names were configured but two countries reach the builder: "Atlantis" matches none and
  // is dropped without failing the build.
  EXPECT_EQ(builds[0].countries, (std::vector<PlateCountry>{PlateCountry(11), PlateCountry(40)}));
  EXPECT_EQ(builds[0].networksDir, "/plugin/ZorvanSdk/ZorvanNetworks");
  // A CPU build gets no cache directory and is told to keep its engine in memory; the GPU cache
  // tests below expect the opposite pair when a cache is usable.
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
  // Relative corners are multiplied by the frame size: 0.5 * 1920 = 960, 0.25 * 1080 = 270 and 0.5
  // * 1080 = 540. For 0.9999 * 1920 = 1919.8 the fraction is dropped; rounding would give 1920,
  // one past the last column.
  EXPECT_EQ(lib.lastRegions[0][0].x, 960);
  EXPECT_EQ(lib.lastRegions[0][0].y, 270);
  EXPECT_EQ(lib.lastRegions[0][1].x, 1919);
  EXPECT_EQ(lib.lastRegions[0][1].y, 540);
}

TEST(EngineLifecycle, GpuDetectorsWithEqualKeysShareOneBuild) {
  FakeLibrary lib;
  // Makes each build last 50 ms, so that a second request with an equal key can arrive while the
  // first build is still running.
  lib.buildDelay = std::chrono::milliseconds(50);
  LprEngineZorvan first(nullptr, MakeConfig(DeviceKind::GPU, {"Russia"}));
  LprEngineZorvan second(nullptr, MakeConfig(DeviceKind::GPU, {"Russia"}));
  LprEngineZorvan other(nullptr, MakeConfig(DeviceKind::GPU, {"Germany"}));
  ASSERT_TRUE(Ready(first));
  ASSERT_TRUE(Ready(second));
  ASSERT_TRUE(Ready(other));
  // Three engines but two distinct keys: both "Russia" engines share one build and "Germany" needs
  // its own.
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
  // The settings are equal here too, yet two builds are expected: sharing by key applies to the
  // GPU only.
  EXPECT_EQ(lib.PlateBuilds().size(), 2u);
}

TEST(EngineLifecycle, FailedBuildIsLoggedAndRetried) {
  FakeLibrary lib;
  lib.failPlateBuilds = 1;
  Zkt8Test::FakeLogger logger;
  LprEngineZorvan engine(&logger, MakeConfig(DeviceKind::CPU));
  // The wait is for the log line, so the result of Init is ignored; Init still has to be called in
  // the loop for the engine to move on.
  ASSERT_TRUE(Eventually([&] {
    engine.Init();
    return logger.HasMessage(
        "Lpr inference engine initialization attempt has failed: plate networks missing Retrying.");
  }));
  EXPECT_TRUE(Ready(engine));
  // The fake records a build before it throws, so the failed attempt and the successful one both
  // count.
  EXPECT_EQ(lib.PlateBuilds().size(), 2u);
}

// A detector without a known country reads nothing: that is said once, as an error, also across a
// failed build that is tried again.
TEST(EngineLifecycle, NoKnownCountryIsSaidOnceAsAnError) {
  const std::string noCountry =
      "No plate country is set ('country_1' to 'country_5'): no plate is read and nothing is reported";
  // Each case pairs the configured countries with whether the error is expected. Empty and unknown
  // names count as no country, while one known name beside an empty one is enough to avoid the
  // error.
  const std::pair<std::set<std::string>, bool> cases[] = {
      {{}, true}, {{""}, true}, {{"", "Atlantis"}, true}, {{"Russia"}, false}, {{"", "Germany"}, false},
  };
  bool first = true;
  for (const auto& [countries, said] : cases) {
    SCOPED_TRACE(countries.size());
    FakeLibrary lib;
    // The first engine's build fails once and is tried again (after a second).
    lib.failPlateBuilds = first ? 1 : 0;
    Zkt8Test::FakeLogger logger(3);
    LprEngineZorvan engine(&logger, MakeConfig(DeviceKind::CPU, countries));
    ASSERT_TRUE(Ready(engine));
    // Further calls on an engine that is already up must not repeat the error.
    for (int i = 0; i < 3; ++i) engine.Init();
    // In the first case the failed attempt and its retry make two builds, while the count below
    // still allows a single error line.
    EXPECT_EQ(lib.PlateBuilds().size(), first ? 2u : 1u);
    first = false;
    const auto entries = logger.Entries();
    // Level and full text must both match, so the same text logged as a warning would not count.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [&](const Zkt8Test::LogEntry& entry) {
                              return entry.level == kHostError && entry.message == noCountry;
                            }),
              said ? 1 : 0);
  }
}

TEST(EngineLifecycle, VehicleEngineOnlyWhenWantedAndRecognizerNotInArchive) {
  FakeLibrary lib;
  auto config = MakeConfig(DeviceKind::CPU);
  config->SetVehicleRecognition(true);
  LprEngineZorvan live(nullptr, config);
  ASSERT_TRUE(Ready(live));
  EXPECT_TRUE(live.HasVehicleRecognizer());

  // In archive mode the vehicle inference engine is still built, but no recogniser is made on top
  // of it.
  auto archive = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  archive->SetVehicleRecognition(true);
  LprEngineZorvan engine(nullptr, archive);
  ASSERT_TRUE(Ready(engine));
  EXPECT_FALSE(engine.HasVehicleRecognizer());
  // One vehicle build for each of the two engines.
  EXPECT_EQ(lib.vehicleBuilds.load(), 2);

  // Off and on again: the vehicle engine stays, only the recogniser is rebuilt.
  live.ResetVehicleRecognizer();
  // A single Init is enough here, without polling, because nothing has to be built in the
  // background again.
  ASSERT_TRUE(live.Init());
  EXPECT_EQ(lib.vehicleBuilds.load(), 2);
  // Both builds belong to the live engine, one at the start and one after the reset; the archive
  // engine added none.
  EXPECT_EQ(lib.recognizerBuilds, 2);
}

TEST(EngineLifecycle, ResetPlateDetectorStopsAndRebuilds) {
  FakeLibrary lib;
  LprEngineZorvan engine(nullptr, MakeConfig(DeviceKind::CPU));
  ASSERT_TRUE(Ready(engine));
  engine.ResetPlateDetector();
  // The fake hands out the same detector object for every build, so its stop count can still be
  // read after the engine has let go of it.
  EXPECT_EQ(lib.detector->stops, 1);
  EXPECT_FALSE(engine.HasPlateDetector());
  // Init brings the detector back on the first call, without the polling that the initial build
  // needs.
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
  // Two areas that must be refused: one with three points, and one with four points of which the
  // first three lie on the line y = 0.1.
  for (const PointList& area :
       {PointList{{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}}, PointList{{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.1}, {0.2, 0.5}}}) {
    // The engine shares this configuration object, so a change made after construction takes
    // effect at the next reset. No Ready is needed, as the speed calculator does not depend on the
    // inference engine.
    config->SetCalibrationArea(area);
    engine.ResetSpeedCalculator();
    EXPECT_FALSE(engine.HasSpeedCalculator());
  }
  EXPECT_TRUE(
      logger.HasMessage("Speed calibration area must be four points, no three on a line; speed is not calculated."));
  // The refusal is logged under the name of TrackReporting although the reset was called on the
  // engine.
  EXPECT_EQ(logger.Entries().back().function, "LprZorvan::TrackReporting::ResetSpeedCalculator");
  // Four valid corners in crossed order: the side from (0.9, 0.9) to (0.1, 0.2) cuts the one from
  // (0.8, 0.2) to (0.2, 0.9). It must be accepted, so corners may be given in any order.
  config->SetCalibrationArea({{0.9, 0.9}, {0.1, 0.2}, {0.8, 0.2}, {0.2, 0.9}});
  engine.ResetSpeedCalculator();
  EXPECT_TRUE(engine.HasSpeedCalculator());

  auto archive = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  support::enableSpeed(*archive, {{0.9, 0.9}, {0.1, 0.2}, {0.8, 0.2}, {0.2, 0.9}}, 3, 10);
  LprEngineZorvan archiveEngine(nullptr, archive);
  archiveEngine.ResetSpeedCalculator();
  // The same area that worked in live mode gives no calculator in archive mode.
  EXPECT_FALSE(archiveEngine.HasSpeedCalculator());
}

TEST(EngineLifecycle, BridgeInstalledByTheFirstEngineWithALogger) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger first(0), second(0);
  { LprEngineZorvan silent(nullptr, MakeConfig(DeviceKind::CPU)); }
  // At this point only an engine without a logger has existed, and it must not have installed the
  // bridge.
  ZorvanNumbers::GlobalLogger::logMessage(0, "before");
  { LprEngineZorvan engine(&first, MakeConfig(DeviceKind::CPU)); }
  { LprEngineZorvan engine(&second, MakeConfig(DeviceKind::CPU)); }
  ZorvanNumbers::GlobalLogger::logMessage(0, "library error");
  EXPECT_FALSE(first.HasMessage("before"));
  // The engine that installed the bridge is already destroyed, yet its logger still gets the line:
  // the bridge is bound to the logger, not to the engine's lifetime. The later engine does not
  // replace it.
  EXPECT_TRUE(first.HasMessage("library error"));
  EXPECT_FALSE(second.HasMessage("library error"));
}

TEST(EngineLifecycle, GpuBuildVerifiesTheCacheAndStampsIt) {
  const fs::path root = fs::temp_directory_path() / fs::unique_path("plugin-cache-%%%%-%%%%");
  const fs::path kind = root / "zorvan" / "2022.10.04" / "lpr";
  fs::create_directories(kind);
  { std::ofstream(kind / "stale.engine") << "old"; }
  // Records the state of the directory while the file still holds "old". The content is changed
  // right after, so the record no longer matches and the cache counts as stale. The inner blocks
  // close each stream, which puts the bytes on disk before the next step.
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
  // The rejected files are removed, but the directory itself stays in use: the build gets it as
  // its cache and is not told to keep the engine in memory.
  EXPECT_EQ(builds[0].cacheDir, kind.string());
  EXPECT_FALSE(builds[0].keepInMemory);
  EXPECT_FALSE(fs::exists(kind / "stale.engine"));
  EXPECT_TRUE(fs::exists(kind / kVerificationFileName));
  ::unsetenv("GPU_CACHE_DIR");
  fs::remove_all(root);
}

// Vehicle recognition is optional: when its networks are missing the plates go on without vehicle data,
// and that is said once, as a warning naming the missing file.
TEST(EngineLifecycle, MissingVehicleNetworksLeaveThePlatesReading) {
  FakeLibrary lib;
  lib.failVehicleBuilds = true;
  Zkt8Test::FakeLogger logger(0);
  auto config = MakeConfig(DeviceKind::CPU);
  config->SetVehicleRecognition(true);
  LprEngineZorvan engine(&logger, config);
  ASSERT_TRUE(Ready(engine));
  EXPECT_FALSE(engine.BuildFailed());
  EXPECT_TRUE(engine.HasPlateDetector());
  EXPECT_FALSE(engine.HasVehicleRecognizer());
  // Init keeps returning true without a recogniser, and none of these calls may start another
  // vehicle build or repeat the warning.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(engine.Init());
  const std::string warning =
      "Vehicle inference engine initialization attempt has failed: File not found: "
      "networks/onnx/brand_model_points.onnx. Plates are read without vehicle data.";
  const auto entries = logger.Entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [&](const Zkt8Test::LogEntry& entry) { return entry.message == warning; }),
            1);
  // Unlike a failed plate build, a failed vehicle build is not retried on its own.
  EXPECT_EQ(lib.vehicleBuilds.load(), 1);

  // Frames stay grey: no colour copy is made for a recogniser that is not there.
  Zkt8Test::FakeMediaFrame frame = Zkt8Test::FakeMediaFrame::Planar420(1920, 1080, 40);
  engine.ProcessFrame(static_cast<ZKT8::MFF::IPlanarBuffer&>(frame));
  // The fake detector stores each frame it is handed, which is how the colour format chosen by the
  // engine can be checked.
  ASSERT_EQ(lib.detector->frames.size(), 1u);
  EXPECT_EQ(lib.detector->frames.back().color, FrameColor::GRAY);
  EXPECT_EQ(engine.RecentFrames().Size(), 0u);

  // Switching it on again tries again.
  lib.failVehicleBuilds = false;
  engine.ResetVehicleRecognizer();
  // Init alone would not do as a condition, since it returned true above without a recogniser; the
  // wait therefore asks for both.
  ASSERT_TRUE(Eventually([&] { return engine.Init() && engine.HasVehicleRecognizer(); }));
  // The failed attempt and the one started by the reset.
  EXPECT_EQ(lib.vehicleBuilds.load(), 2);
}

// Each line names the function that writes it.
TEST(EngineLifecycle, LinesAreLoggedByTheEngine) {
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger(0);
  {
    // The engine lives in its own block so that anything logged during its destruction is among
    // the entries checked below.
    LprEngineZorvan engine(&logger, MakeConfig(DeviceKind::CPU));
    ASSERT_TRUE(Ready(engine));
  }
  const std::map<std::string, std::string> expected = {
      {"Initializing the engine, frames will be skipped.", "LprZorvan::LprEngineZorvan::LprEngineZorvan"},
      {"Finished initializing lpr inference engine.", "LprZorvan::LprEngineZorvan::Init"},
      {"Finished initializing lpr detector.", "LprZorvan::LprEngineZorvan::Init"},
  };
  // The function name is compared for the three known messages, but the source file is checked for
  // every entry, whatever its text.
  for (const Zkt8Test::LogEntry& entry : logger.Entries()) {
    const auto found = expected.find(entry.message);
    if (found != expected.end()) {
      EXPECT_EQ(entry.function, found->second) << entry.message;
    }
    EXPECT_NE(entry.file.find("lpr_engine.cpp"), std::string::npos) << entry.message;
  }
}

// A GPU cache root the plug-in cannot write, through the write-access check of the cache: every cache
// directory under `root` answers "read-only". The test runs as root, whom no permission bit stops.
class ReadOnlyCache : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / fs::unique_path("plugin-ro-cache-%%%%-%%%%");
    kind = root / "zorvan" / "2022.10.04" / "lpr";
    fs::create_directories(kind);
    ::setenv("GPU_CACHE_DIR", root.string().c_str(), 1);
    // Replaces the process-wide write check. The comparison covers as many characters as the root
    // has, so for a root "/tmp/r" the path "/tmp/r/zorvan" compares equal and answers false, while
    // a path elsewhere answers true.
    CacheWritableCheck() = [this](const fs::path& directory) {
      return directory.string().compare(0, root.string().size(), root.string()) != 0;
    };
  }
  void TearDown() override {
    // The check set in SetUp captured this fixture and must not stay behind once it is destroyed,
    // so one that answers writable for every directory takes its place.
    CacheWritableCheck() = [](const fs::path&) { return true; };
    ::unsetenv("GPU_CACHE_DIR");
    fs::remove_all(root);
  }
  // The names, bytes and times of every file of the kind directory, the files first set to an old time: a
  // file written again, even with the same bytes, shows.
  std::map<std::string, std::pair<std::string, std::time_t>> Contents(bool age = false) const {
    std::map<std::string, std::pair<std::string, std::time_t>> files;
    // A missing directory gives an empty map, so a build that wrongly created files there would
    // show as a difference.
    if (!fs::exists(kind)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(kind)) {
      // Done only for the first snapshot. The second one leaves the times alone, so a rewritten
      // file carries a current time instead of this old one and the maps differ.
      if (age) fs::last_write_time(entry.path(), 1000000000);
      std::ifstream in(entry.path().string(), std::ios::binary);
      auto& file = files[entry.path().filename().string()];
      file.first.assign(std::istreambuf_iterator<char>(in), {});
      file.second = fs::last_write_time(entry.path());
    }
    return files;
  }
  // Runs one GPU engine from start to destruction on the read-only cache and returns the warnings
  // it logged. Exactly one plate build is expected, so callers can look at the first entry of
  // PlateBuilds.
  std::vector<std::string> Build(Zkt8Test::FakeLogger& logger, FakeLibrary& lib) {
    auto config = MakeConfig(DeviceKind::GPU);
    config->SetGpuCacheDir(root.string());
    LprEngineZorvan engine(&logger, config);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(Ready(engine));
    EXPECT_FALSE(engine.BuildFailed());
    std::vector<std::string> warnings;
    for (const Zkt8Test::LogEntry& entry : logger.Entries())
      if (entry.level == kHostWarning) warnings.push_back(entry.message);
    EXPECT_EQ(lib.PlateBuilds().size(), 1u);
    return warnings;
  }

  fs::path root, kind;
};

TEST_F(ReadOnlyCache, AValidCacheIsUsedAsItStands) {
  { std::ofstream(kind / "plate_detector.engine") << "built before"; }
  WriteVerificationFile(kind);
  // Taken after the verification file is written, so that file is part of the comparison as well.
  const auto before = Contents(true);
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger(0);
  // Being read-only is no reason for a warning as long as the cache is valid.
  EXPECT_TRUE(Build(logger, lib).empty());
  EXPECT_EQ(lib.PlateBuilds()[0].cacheDir, kind.string());
  EXPECT_FALSE(lib.PlateBuilds()[0].keepInMemory);
  EXPECT_EQ(Contents(), before);  // neither pruned nor stamped again
}

TEST_F(ReadOnlyCache, AStaleEmptyOrMissingCacheMeansEnginesInMemoryWithOneWarning) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      {"stale",
       [](const fs::path& dir) {
         { std::ofstream(dir / "plate_detector.engine") << "old"; }
         // Written between the two contents: it describes "old" while the file ends up holding
         // "changed", so the check of the cache fails.
         WriteVerificationFile(dir);
         std::ofstream(dir / "plate_detector.engine") << "changed";
       }},
      {"empty", [](const fs::path&) {}},
      {"missing", [](const fs::path& dir) { fs::remove_all(dir); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(kind);
    const auto before = Contents(true);
    FakeLibrary lib;
    Zkt8Test::FakeLogger logger(0);
    const auto warnings = Build(logger, lib);
    // An empty cache directory together with keepInMemory is how the engine asks for a build that
    // leaves nothing on disk.
    EXPECT_EQ(lib.PlateBuilds()[0].cacheDir, "");
    EXPECT_TRUE(lib.PlateBuilds()[0].keepInMemory);
    EXPECT_EQ(Contents(), before);  // left alone
    // A directory that was missing must not be created either.
    EXPECT_EQ(fs::exists(kind), std::string(c.name) != "missing");
    // Said once in the process, by the first of these builds.
    if (std::string(c.name) == "stale") {
      EXPECT_EQ(warnings, (std::vector<std::string>{"GPU engine cache " + kind.string() +
                                                    " is read-only and holds no valid cache; the lpr engines are "
                                                    "built in memory and not kept"}));
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    fs::create_directories(kind);
  }
}

// A cache that cannot be made (a file where its directory should be) does not stop GPU mode either.
TEST(EngineLifecycle, ACacheThatCannotBeMadeMeansEnginesInMemory) {
  const fs::path root = fs::temp_directory_path() / fs::unique_path("plugin-bad-cache-%%%%-%%%%");
  // Only the parent is made as a directory. The plain file put at "vehicle" then blocks the place
  // where the vehicle cache would go.
  fs::create_directories(root / "zorvan" / "2022.10.04");
  { std::ofstream(root / "zorvan" / "2022.10.04" / "vehicle") << "not a directory"; }
  ::setenv("GPU_CACHE_DIR", root.string().c_str(), 1);
  FakeLibrary lib;
  Zkt8Test::FakeLogger logger(0);
  auto config = MakeConfig(DeviceKind::GPU);
  config->SetVehicleRecognition(true);
  LprEngineZorvan engine(&logger, config);
  ASSERT_TRUE(Ready(engine));
  EXPECT_TRUE(engine.HasVehicleRecognizer());
  // Two fragments of the text are looked for in the same warning, so the rest of its wording can
  // change without breaking the test.
  bool warned = false;
  for (const Zkt8Test::LogEntry& entry : logger.Entries())
    warned = warned || (entry.level == kHostWarning && entry.message.find("cannot be used") != std::string::npos &&
                        entry.message.find("vehicle engines are built in memory") != std::string::npos);
  EXPECT_TRUE(warned);
  ::unsetenv("GPU_CACHE_DIR");
  fs::remove_all(root);
}

// A GPU_CACHE_DIR that names no directory leaves every engine in memory: said once in the process, for
// both kinds of engine.
TEST(EngineLifecycle, ACacheRootThatIsNoDirectoryIsSaidOnce) {
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("plugin-misspelt-root-%%%%-%%%%");
  fs::create_directories(dir);
  { std::ofstream(dir / "a file") << "x"; }
  // The two ways in which a root can be wrong, each with the words the warning must contain.
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing", "does not exist"},
      {dir / "a file", "is not a directory"},
  };
  bool first = true;
  for (const auto& [root, why] : cases) {
    SCOPED_TRACE(root.string());
    ::setenv("GPU_CACHE_DIR", root.string().c_str(), 1);
    FakeLibrary lib;
    Zkt8Test::FakeLogger logger(2);
    auto config = MakeConfig(DeviceKind::GPU, {"Russia"});
    config->SetGpuCacheDir(root.string());
    config->SetVehicleRecognition(true);
    LprEngineZorvan engine(&logger, config);
    // Waits for the recogniser too, so that both kinds of engine have dealt with the bad root
    // before the warnings are counted.
    ASSERT_TRUE(Eventually([&] { return engine.Init() && engine.HasVehicleRecognizer(); }));
    EXPECT_TRUE(lib.PlateBuilds()[0].keepInMemory);
    std::vector<std::string> warnings;
    for (const Zkt8Test::LogEntry& entry : logger.Entries())
      if (entry.level == kHostWarning) warnings.push_back(entry.message);
    // The first case expects one warning although both a plate and a vehicle engine were built.
    // The second expects none even though its path and reason differ, because the warning is given
    // once per process.
    EXPECT_EQ(warnings, first ? std::vector<std::string>{"GPU_CACHE_DIR is set to \"" + root.string() + "\", which " +
                                                         why + "; the GPU engines are built in memory and not kept"}
                              : std::vector<std::string>{});
    first = false;
  }
  ::unsetenv("GPU_CACHE_DIR");
  // The engine must not create a root that does not exist.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  fs::remove_all(dir);
}

}  // namespace
