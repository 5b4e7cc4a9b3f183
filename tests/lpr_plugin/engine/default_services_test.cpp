/*
 * Runs LprDetector with the builders of the library itself, once without network files and once
 * with the shipped ones. The engine is not ready when the first frame arrives, so both tests keep
 * delivering frames until the build has ended and only then count results and log lines. The fakes
 * are declared before the detector that points to them, so they outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "fake_platecore.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using Zkt8Test::FakeMediaFrame;

namespace {

// With the library's own builders and no networks the engine build fails. It is logged once, naming the
// missing file, and every frame after it answers 4 without a new build on each frame.
TEST(DefaultServices, FailedLibraryBuildIsReportedOnceAndAnsweredFour) {
  const std::string prefix = "Lpr inference engine initialization attempt has failed: ";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"CPU", "File not found: /nonexistent-plugin-dir/ZorvanSdk/ZorvanNetworks/onnx/four_points.onnx Retrying."},
  };
  for (const auto& [mode, cause] : cases) {
    SCOPED_TRACE(mode);
    Zkt8Test::FakeLogger logger(3);
    Zkt8Test::FakeEventSink sink;
    Zkt8Test::FakeTargetEnumeratorFactory factory;
    LprDetector detector(&sink, &logger, "/nonexistent-plugin-dir", &factory, DetectorMode::Live);
    ASSERT_EQ(detector.SetValue("mode", mode), ZKT8::Ok);
    std::uint64_t time = 1;
    // Each frame gets its own, later time and lives only for the call.
    auto deliver = [&] {
      FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, time++);
      return detector.Receive(static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame));
    };
    ASSERT_TRUE(PluginTest::Eventually([&] { return deliver() == ZKT8::ProcessingFailed; }));
    // These frames would start further builds, and further log lines, if the failure were not
    // remembered; the count of 1 below would then not hold.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(deliver(), ZKT8::ProcessingFailed);
    const auto messages = logger.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), prefix + cause), 1) << testing::PrintToString(messages);
    EXPECT_TRUE(sink.Events().empty());
  }
}

// With the networks that ship (no vehicle attribute networks among them), switching vehicle recognition on
// leaves the plates reading: every frame is taken, and the missing network is named once, as a warning.
TEST(DefaultServices, ShippedNetworksReadPlatesWithVehicleRecognitionOn) {
  namespace fs = boost::filesystem;
  const fs::path pluginDir = fs::temp_directory_path() / fs::unique_path("plugin-dir-%%%%-%%%%");
  fs::create_directories(pluginDir / "ZorvanSdk");
  // The networks are linked, not copied; remove_all at the end deletes the link and leaves its
  // target alone.
  fs::create_directory_symlink(SHIPPED_NETWORKS, pluginDir / "ZorvanSdk" / "ZorvanNetworks");
  Zkt8Test::FakeLogger logger(0);
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  {
    LprDetector detector(&sink, &logger, pluginDir.string(), &factory, DetectorMode::Live);
    ASSERT_EQ(detector.SetValue("mode", "CPU"), ZKT8::Ok);
    ASSERT_EQ(detector.SetValue("country_1", "Russia"), ZKT8::Ok);
    ASSERT_EQ(detector.SetValue("enableVehicleRecognition", true), ZKT8::Ok);
    // Building real networks takes time, so the limit is generous. The loop also ends when the
    // time runs out, hence the second check of the message after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::uint64_t time = 1000;
    while (!logger.HasMessage("Finished initializing lpr detector.") && std::chrono::steady_clock::now() < deadline) {
      FakeMediaFrame frame = FakeMediaFrame::Planar420(320, 240, time);
      time += 40;
      ASSERT_EQ(detector.Receive(static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame)), ZKT8::Ok);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(logger.HasMessage("Finished initializing lpr detector.")) << testing::PrintToString(logger.Messages());
    // These ten arrive after the build, so they show that the ready engine takes frames too.
    for (int i = 0; i < 10; ++i, time += 40) {
      FakeMediaFrame frame = FakeMediaFrame::Planar420(320, 240, time);
      EXPECT_EQ(detector.Receive(static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame)), ZKT8::Ok);
    }
  }
  // The detector ended with the block above, so its log is complete and the directory is free to
  // go.
  const auto entries = logger.Entries();
  const auto warnings = std::count_if(entries.begin(), entries.end(), [](const Zkt8Test::LogEntry& entry) {
    return entry.level == 2 && entry.message.find("brand_model_points") != std::string::npos &&
           entry.message.find("Plates are read without vehicle data.") != std::string::npos;
  });
  EXPECT_EQ(warnings, 1) << testing::PrintToString(logger.Messages());
  fs::remove_all(pluginDir);
}

}  // namespace
