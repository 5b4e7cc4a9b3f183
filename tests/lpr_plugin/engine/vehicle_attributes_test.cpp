/*
 * Drives the engine through a fake plate library to check which frame vehicle recognition runs on
 * and what reaches the track report. Each test queues the fake detector's answer, delivers a
 * labelled frame, then inspects the records, the fakes or the frame history. The label ties a
 * reading to its frame, so attributes depend on that frame still being in the history.
 */
#include <gtest/gtest.h>

#include "fake_platecore.h"
#include "lpr_engine.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace PluginTest;
using Zkt8Test::FakeMediaFrame;

namespace {

const ZNRect kPlate{100, 200, 50, 20};

class VehicleAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = std::make_shared<DetectorConfig>(DetectorMode::Live);
    config->SetFrameSize(64, 48);
    config->SetVehicleRecognition(true);
    engine = std::make_unique<LprEngineZorvan>(nullptr, config);
    // Init is polled until it succeeds; a fatal failure here keeps the test body from running on
    // an engine that is not ready.
    ASSERT_TRUE(Eventually([&] { return engine->Init(); }));
  }

  std::vector<TrackRecord> Deliver(std::uint64_t label, RecogniserStep step) {
    lib.detector->steps.push_back(std::move(step));
    FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, label, 128, 128);
    return engine->ProcessFrame(static_cast<ZKT8::MFF::IPlanarBuffer&>(frame));
  }

  // Declared before the engine and so destroyed after it, which keeps the fakes alive while the
  // engine shuts down.
  FakeLibrary lib;
  // Shared with the engine, so a test can change a setting after Init and see it at the next
  // frame.
  std::shared_ptr<DetectorConfig> config;
  std::unique_ptr<LprEngineZorvan> engine;
};

TEST_F(VehicleAttributesTest, BestReadingRunsTheRecognizerOnItsConvertedFrame) {
  lib.vehicle->candidates = {{{"Honda", "CB500", 5}, 0.4f}, {{"Lada", "Vesta", 1}, 0.9f}, {{"Kia", "Rio", 1}, 0.9f}};
  const auto records = Deliver(1000, {{Finished(1, {Reading(1000, "X", kPlate, 0.9f)}, 0.9f)}, {}});
  ASSERT_TRUE(records[0].report && records[0].report->vehicle);
  const VehicleAttributes& vehicle = *records[0].report->vehicle;
  EXPECT_EQ(vehicle.brand, "Lada");  // first of the highest scores
  EXPECT_EQ(vehicle.vehicleClass, 1);
  EXPECT_EQ(vehicle.color, "White");
  EXPECT_EQ(vehicle.headlights, 1);
  EXPECT_EQ(lib.vehicle->calls, (std::vector<std::string>{"brandModel", "color", "headlights"}));
  const Frame& seen = lib.vehicle->frames.at(0);
  EXPECT_EQ(seen.color, FrameColor::BGR);
  EXPECT_EQ(seen.step, 64u * 3);
  EXPECT_EQ(seen.frameLabel, 1000u);
  EXPECT_EQ(lib.detector->frames.back().color, FrameColor::BGR);
}

TEST_F(VehicleAttributesTest, MotorcycleAndEmptyAnswers) {
  lib.vehicle->candidates = {{{"Honda", "CB500", 5}, 0.9f}, {{"Ford", "Transit", 4}, 0.5f}};
  auto records = Deliver(1000, {{Finished(1, {Reading(1000, "X", kPlate, 0.9f)}, 0.9f)}, {}});
  // Class 5 is passed over although it scores 0.9, so the class comes from the 0.5 candidate.
  EXPECT_EQ(records[0].report->vehicle->vehicleClass, 4);
  lib.vehicle->candidates = {};
  lib.vehicle->calls.clear();
  records = Deliver(2000, {{Finished(2, {Reading(2000, "X", kPlate, 0.9f)}, 0.9f)}, {}});
  // Without candidates the attributes are still present, with class 0 and an empty brand, and all
  // three recognitions still run.
  EXPECT_EQ(records[0].report->vehicle->vehicleClass, 0);
  EXPECT_EQ(records[0].report->vehicle->brand, "");
  EXPECT_EQ(lib.vehicle->calls.size(), 3u);
}

TEST_F(VehicleAttributesTest, HistoryKeepsOnlyFramesATrackMayStillNeed) {
  // A listed track keeps the frame of the reading it may still ask for.
  const RecogniserStep listed{
      {}, {Open(1, {Reading(1000, "X", kPlate, 0.9f), Reading(1000, "X", kPlate, 0.9f)}, "X", 0.9f)}};
  // Labels 1000 to 1760 make 20 frames; the first is still needed, so those after it stay too.
  for (std::uint64_t label = 1000; label < 1800; label += 40) Deliver(label, listed);
  EXPECT_EQ(engine->RecentFrames().Size(), 20u);
  // Without tracks only the newest frames stay, for tracks the recogniser has not listed yet.
  for (std::uint64_t label = 1800; label < 2600; label += 40) Deliver(label, {});
  ASSERT_EQ(engine->RecentFrames().Size(), 12u);
  // The newest label is 2560, and 11 steps of 40 before it is 2120.
  EXPECT_EQ(engine->RecentFrames().LabelAt(0), 2120u);
  // A reading whose frame is gone yields no attributes.
  const auto records = Deliver(2600, {{Finished(3, {Reading(900, "Y", kPlate, 0.9f)}, 0.9f)}, {}});
  ASSERT_TRUE(records[0].report);
  EXPECT_FALSE(records[0].report->vehicle);
}

// A track is listed a few frames after its first reading: its frames are still in the recogniser, or it
// waits for a second reading. The frame of its first reading, which no listed track needed, is still there.
TEST_F(VehicleAttributesTest, FirstReadingOfATrackListedLateKeepsItsFrame) {
  lib.vehicle->candidates = {{{"Lada", "Vesta", 1}, 0.9f}};
  std::uint64_t base = 0;
  for (const std::size_t lag : {2u, 0u}) {
    SCOPED_TRACE(lag);
    // Labels keep rising between rounds because both use the same engine.
    base += 10000;
    lib.detector->lag = lag;
    lib.vehicle->frames.clear();
    Deliver(base, {});
    Deliver(base + 40, {});
    Deliver(base + 80, {{}, {Open(1, {Reading(base, "X", kPlate, 0.9f)}, "X", 0.9f)}});
    // Recognition has already run when the track is listed, before it finishes.
    ASSERT_EQ(lib.vehicle->frames.size(), 1u);
    EXPECT_EQ(lib.vehicle->frames[0].frameLabel, base);
    const auto records =
        Deliver(base + 120,
                {{Finished(1, {Reading(base, "X", kPlate, 0.9f), Reading(base + 40, "X", kPlate, 0.6f)}, 0.9f)}, {}});
    ASSERT_TRUE(records.at(0).report && records[0].report->vehicle);
    EXPECT_EQ(records[0].report->vehicle->brand, "Lada");
  }
}

TEST_F(VehicleAttributesTest, ArchiveAndOffKeepTheGreyLumaFrame) {
  config->SetVehicleRecognition(false);
  Deliver(1000, {});
  EXPECT_EQ(lib.detector->frames.back().color, FrameColor::GRAY);
  // One byte per pixel, against 64 * 3 = 192 bytes a row with recognition on.
  EXPECT_EQ(lib.detector->frames.back().step, 64u);
  EXPECT_TRUE(engine->RecentFrames().Empty());
}

}  // namespace
