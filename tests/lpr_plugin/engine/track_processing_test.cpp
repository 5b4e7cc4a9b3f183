/*
 * Feeds scripted recogniser steps to LprEngineZorvan and checks the track records that come back.
 * FrameAt queues a step of finished and open tracks and processes one frame, whose label serves as
 * its time in ms. The engine keeps a state per track between frames, so the frames where a track
 * is missing matter as much as its readings. A record can hold a target, a plate report, both or
 * neither. Ready must run before the first frame, and a test that needs another config object has
 * to put it in place before that.
 */
#include <gtest/gtest.h>

#include <boost/thread/locks.hpp>

#include "fake_platecore.h"
#include "host_log.h"
#include "lpr_engine.h"
#include "support/speed_setup.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace PluginTest;

namespace {

// B lies 60 pixels lower and 20 to the right of A, so a record shows which reading its rectangle
// came from.
const ZNRect kRectA{100, 200, 50, 20};
const ZNRect kRectB{120, 260, 50, 20};

class TrackProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    config = std::make_shared<DetectorConfig>(DetectorMode::Live);
    config->SetFrameSize(1000, 1000);
    // Readings below quality 50 do not qualify; a reliability of 0.3, for example, gives 30.
    config->SetMinPlateAR(50);
  }

  LprEngineZorvan& Ready() {
    // The engine shares the config object, so tests can still change its values afterwards, but
    // replacing the pointer would not reach an engine already made.
    engine = std::make_unique<LprEngineZorvan>(&logger, config);
    EXPECT_TRUE(Eventually([&] { return engine->Init(); }));
    return *engine;
  }

  std::vector<TrackRecord> FrameAt(std::uint64_t label, RecogniserStep step = {}) {
    lib.detector->steps.push_back(std::move(step));
    // The frame has no pixels, since the fake recogniser answers from the queued step. Its size
    // matches the configured 1000 x 1000.
    const Frame frame(nullptr, 1000, 1000, 1000, FrameDevice::CPU, FrameColor::GRAY, label);
    return engine->ProcessTracks(frame);
  }

  // 100 x 100 pixels stand for 10 x 10 units, so 10 pixels are one unit.
  void SetUpSpeed() { support::enableSpeed(*config, {{0.1, 0.0}, {0.0, 0.0}, {0.1, 0.1}, {0.0, 0.1}}, 10, 10); }

  FakeLibrary lib;
  Zkt8Test::FakeLogger logger;
  std::shared_ptr<DetectorConfig> config;
  std::unique_ptr<LprEngineZorvan> engine;
};

TEST_F(TrackProcessing, FirstFrameAppearsAtTheFirstReadingThenContinuesAtTheNewest) {
  Ready();
  // Both readings arrive in the track's first frame. The target appears at the older one, A, while
  // the state already holds the newest, B, for the next frame.
  const auto track = Open(7, {Reading(1000, "A1", kRectA, 0.9f), Reading(1100, "A1", kRectB, 0.9f)}, "A1", 0.9f);
  auto records = FrameAt(1100, {{}, {track}});
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].target);
  EXPECT_EQ(records[0].target->status, Appeared);
  EXPECT_EQ(records[0].target->rect, NormalizeRect(kRectA, {1000, 1000}));
  EXPECT_EQ(engine->TrackStates().at(7).lastRect, NormalizeRect(kRectB, {1000, 1000}));

  records = FrameAt(1200, {{}, {track}});
  EXPECT_EQ(records[0].target->status, Continuing);
  EXPECT_EQ(records[0].target->rect, NormalizeRect(kRectB, {1000, 1000}));
  EXPECT_EQ(FrameAt(1300).size(), 0u);  // not seen once: no record yet
}

TEST_F(TrackProcessing, EarlyReportOnlyAfterTheTimeoutAndOnlyWhenQualifying) {
  Ready();
  config->SetForceReportTimeout(5000);
  // The report must come more than 5000 ms after the first reading, so 15000 is still too early.
  // 15001 is late enough, but its reading gives only 30. At 15002 the reading gives 75 and
  // releases the report, which carries the best one so far: 0.875, cut to 87, from 10000.
  auto at = [](std::uint64_t label, float reliability) {
    return Open(1, {Reading(label, "X", kRectA, reliability)}, "X", reliability);
  };
  EXPECT_FALSE(FrameAt(10000, {{}, {at(10000, 0.875f)}})[0].report);
  EXPECT_FALSE(FrameAt(15000, {{}, {at(15000, 0.875f)}})[0].report);
  EXPECT_FALSE(FrameAt(15001, {{}, {at(15001, 0.3f)}})[0].report);  // does not qualify
  const auto records = FrameAt(15002, {{}, {at(15002, 0.75f)}});
  ASSERT_TRUE(records[0].report);
  EXPECT_EQ(records[0].report->timeBegin, 10000u);
  EXPECT_EQ(records[0].report->timeEnd, 10000u);  // 75 did not beat 87
  EXPECT_EQ(records[0].report->hypotheses.at("X").quality, 87);
  EXPECT_TRUE(engine->TrackStates().at(1).reported);

  // Reported once: its end carries the Disappeared target only.
  const auto end = FrameAt(15100, {{Finished(1, {Reading(15100, "X", kRectB, 0.95f)}, 0.95f)}, {}});
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].target->status, Disappeared);
  EXPECT_FALSE(end[0].report);
}

TEST_F(TrackProcessing, NegativeTimeoutNeverReportsEarly) {
  Ready();
  // The timeout keeps its default here. Label 50000 is 49 seconds after the first, and 500 lies
  // before it, where an unsigned difference would wrap to a huge age; neither may bring a report.
  for (std::uint64_t label : {1000u, 50000u, 500u}) {
    const auto records = FrameAt(label, {{}, {Open(1, {Reading(label, "X", kRectA, 0.9f)}, "X", 0.9f)}});
    EXPECT_FALSE(records[0].report) << label;
  }
}

TEST_F(TrackProcessing, HypothesesPerTextAndBestAcrossTexts) {
  Ready();
  FrameAt(1000, {{}, {Open(1, {Reading(1000, "AB1", kRectA, 0.7f)}, "AB1", 0.7f)}});
  FrameAt(1100, {{}, {Open(1, {Reading(1100, "AB7", kRectA, 0.8f)}, "AB7", 0.8f)}});
  FrameAt(1200, {{}, {Open(1, {Reading(1200, "AB1", kRectB, 0.7f)}, "AB1", 0.7f)}});  // equal: ignored
  EXPECT_EQ(engine->TrackStates().at(1).bestQuality, 80);
  const auto records = FrameAt(1300, {{Finished(1, {Reading(1300, "AB1", kRectB, 0.75f)}, 0.75f)}, {}});
  ASSERT_TRUE(records[0].report);
  const PlateReport& report = *records[0].report;
  EXPECT_EQ(report.hypotheses.size(), 2u);
  EXPECT_EQ(report.hypotheses.at("AB1").quality, 75);  // finished reading's own text
  EXPECT_EQ(report.hypotheses.at("AB1").frameLabel, 1300u);
  EXPECT_EQ(report.hypotheses.at("AB7").quality, 80);
  EXPECT_EQ(report.hypotheses.at("AB7").country, "Germany");
  EXPECT_EQ(report.timeBegin, 1000u);
  // The end follows the newest reading that improved a hypothesis, AB1 at 1300, though the best
  // one, AB7, was read at 1100.
  EXPECT_EQ(report.timeEnd, 1300u);
  EXPECT_TRUE(engine->TrackStates().empty());
}

TEST_F(TrackProcessing, StateExpiresAfterTwoFramesInARowWithoutIt) {
  Ready();
  const auto seen = [](std::uint64_t label) {
    return RecogniserStep{{}, {Open(3, {Reading(label, "X", kRectA, 0.9f)}, "X", 0.9f)}};
  };
  FrameAt(1, seen(1));
  FrameAt(2, seen(2));
  FrameAt(3);  // missed once
  // Seeing the track again clears the miss at 3. If misses added up, the state would be gone at 10
  // and not at 11.
  for (std::uint64_t label = 4; label <= 9; ++label) FrameAt(label, seen(label));
  EXPECT_TRUE(FrameAt(10).empty());  // missed once again: a seen state starts counting anew
  const auto records = FrameAt(11);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].trackId, 3);
  EXPECT_EQ(records[0].target->status, Disappeared);
  // The end of the state is not the end of the track, so no plate is reported yet.
  EXPECT_FALSE(records[0].report);
  EXPECT_TRUE(engine->TrackStates().empty());
}

TEST_F(TrackProcessing, FinishedTrackWithoutStateIsStillReported) {
  Ready();
  // Expired before it finished.
  FrameAt(1, {{}, {Open(4, {Reading(1, "X", kRectA, 0.9f)}, "X", 0.9f)}});
  FrameAt(2);
  FrameAt(3);
  ASSERT_TRUE(engine->TrackStates().empty());
  auto records =
      FrameAt(4, {{Finished(4, {Reading(1, "X", kRectA, 0.9f), Reading(3, "X", kRectB, 0.8125f)}, 0.9f)}, {}});
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].report);
  // 0.8125 gives 81. With no state left, the report takes the track's newest reading, not the
  // better one at label 1.
  EXPECT_EQ(records[0].report->hypotheses.at("X").quality, 81);

  // Never listed open at all.
  records = FrameAt(5, {{Finished(5, {Reading(5, "Y", kRectA, 0.6f)}, 0.6f)}, {}});
  ASSERT_TRUE(records[0].report);

  // None of its readings qualified: the target only.
  records = FrameAt(6, {{Finished(6, {Reading(6, "Z", kRectA, 0.2f)}, 0.2f)}, {}});
  EXPECT_EQ(records[0].target->status, Disappeared);
  EXPECT_FALSE(records[0].report);
}

TEST_F(TrackProcessing, EarlyReportedTrackWhoseStateExpiredIsNotReportedTwice) {
  Ready();
  config->SetForceReportTimeout(1000);
  FrameAt(1000, {{}, {Open(8, {Reading(1000, "X", kRectA, 0.9f)}, "X", 0.9f)}});
  ASSERT_TRUE(FrameAt(3000, {{}, {Open(8, {Reading(3000, "X", kRectA, 0.9f)}, "X", 0.9f)}})[0].report);
  FrameAt(3100);
  FrameAt(3200);  // expired
  // The state marked as reported is gone by now, so the engine has to remember the report apart
  // from it.
  const auto records = FrameAt(3300, {{Finished(8, {Reading(3000, "X", kRectA, 0.9f)}, 0.9f)}, {}});
  EXPECT_FALSE(records[0].report);
}

// The live recogniser leaves an open track out of its list for a few frames now and then (its consensus
// text fails the checks meanwhile): the reported track's state expires and the track comes back.
TEST_F(TrackProcessing, ReportedTrackLeftOutOfTheOpenListAndListedAgainIsNotReportedAgain) {
  Ready();
  config->SetForceReportTimeout(1000);
  // Grows by one at each listed frame, as the open track carries its earlier readings along.
  std::vector<PlateResult> readings;
  const auto listed = [&](std::uint64_t label) {
    readings.push_back(Reading(label, "A123BC77", label < 1000 ? kRectA : kRectB, 0.9f));
    return RecogniserStep{{}, {Open(1, readings, "A123BC77", 0.9f)}};
  };
  int reports = 0;
  const auto count = [&](const std::vector<TrackRecord>& records) {
    for (const TrackRecord& record : records) reports += record.report ? 1 : 0;
    return records;
  };
  // The last label, 1200, is exactly 1000 after the first reading and so not yet past the timeout;
  // 1240 is.
  for (std::uint64_t label = 200; label <= 1200; label += 40) count(FrameAt(label, listed(label)));
  ASSERT_EQ(reports, 0);
  count(FrameAt(1240, listed(1240)));
  ASSERT_EQ(reports, 1);  // early, more than a second after the first reading

  // The gaps start at 1400 and 1800. Each misses two frames, so the state expires at the second,
  // and then the track is listed again with readings older than the timeout. That would bring a
  // new report if the engine had forgotten the first.
  for (int gap = 0; gap < 2; ++gap) {
    const std::uint64_t base = 1400 + 400 * static_cast<std::uint64_t>(gap);
    count(FrameAt(base));
    const auto expired = count(FrameAt(base + 40));
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].target->status, Disappeared);
    const auto back = count(FrameAt(base + 80, listed(base + 80)));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].target->status, Appeared);  // a new state: the host sees the track appear again
    for (std::uint64_t label = base + 120; label < base + 400; label += 40) count(FrameAt(label, listed(label)));
  }
  const auto end = count(FrameAt(2300, {{Finished(1, readings, 0.9f)}, {}}));
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].target->status, Disappeared);
  EXPECT_EQ(reports, 1);
}

TEST_F(TrackProcessing, ReportedTrackListedAgainAfterItsStateExpiredIsNotReportedByTheFlush) {
  Ready();
  config->SetForceReportTimeout(1000);
  const auto open = [](std::uint64_t last) {
    return RecogniserStep{{},
                          {Open(2, {Reading(1000, "X", kRectA, 0.9f), Reading(last, "X", kRectB, 0.9f)}, "X", 0.9f)}};
  };
  FrameAt(1000, open(1000));
  ASSERT_TRUE(FrameAt(2100, open(2100))[0].report);
  FrameAt(2200);
  FrameAt(2300);  // expired
  EXPECT_FALSE(FrameAt(2400, open(2400))[0].report);
  // The new state starts out as reported; without that, the flush below would report the plate
  // again.
  EXPECT_TRUE(engine->TrackStates().at(2).reported);
  lib.detector->finalizeResult = {
      Finished(2, {Reading(1000, "X", kRectA, 0.9f), Reading(2400, "X", kRectB, 0.9f)}, 0.9f)};
  const auto records = engine->FinalizeTracks();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].report);
}

TEST_F(TrackProcessing, FlushReportsFinishedTracksAndForgetsEveryState) {
  Ready();
  FrameAt(
      1,
      {{}, {Open(1, {Reading(1, "X", kRectA, 0.9f)}, "X", 0.9f), Open(2, {Reading(1, "Y", kRectA, 0.9f)}, "Y", 0.9f)}});
  // Only track 1 finishes in the flush. Track 2 gets no record, yet its state is dropped too.
  lib.detector->finalizeResult = {Finished(1, {Reading(2, "X", kRectB, 0.9375f)}, 0.9375f)};
  const auto records = engine->FinalizeTracks();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target->status, Disappeared);
  ASSERT_TRUE(records[0].report);
  EXPECT_EQ(records[0].report->hypotheses.at("X").quality, 93);
  // The begin time comes from the state, as the flushed track holds only a reading at 2.
  EXPECT_EQ(records[0].report->timeBegin, 1u);
  EXPECT_FALSE(records[0].report->speed);
  EXPECT_TRUE(engine->TrackStates().empty());
}

TEST_F(TrackProcessing, MeanSpeedDividesByTheTimeSampled) {
  SetUpSpeed();
  Ready();
  engine->ResetSpeedCalculator();
  ASSERT_TRUE(engine->HasSpeedCalculator());
  // 40 pixels (4 road units) in 100 ms, then a gap, then 20 pixels (2 units) in 100 ms.
  const auto r1000 = Reading(1000, "X", {0, 0, 20, 20}, 0.9f);
  const auto r1100 = Reading(1100, "X", {40, 0, 20, 20}, 0.9f);
  const auto r1200 = Reading(1200, "X", {60, 0, 20, 20}, 0.9f);
  const auto r1300 = Reading(1300, "X", {80, 0, 20, 20}, 0.9f);
  FrameAt(1100, {{}, {Open(1, {r1000, r1100}, "X", 0.9f)}});
  // Each frame samples the newest pair of readings. The pair 1100 to 1200 is never sampled, so the
  // mean is 6 units in 200 ms, or 30 per second; the whole span, 8 units in 300 ms, would give
  // about 26.7.
  FrameAt(1300, {{}, {Open(1, {r1000, r1100, r1200, r1300}, "X", 0.9f)}});
  const TrackState& state = engine->TrackStates().at(1);
  EXPECT_EQ(state.firstSampleLabel, 1000u);
  EXPECT_EQ(state.lastSampleLabel, 1300u);
  EXPECT_NEAR(engine->AverageSpeed(state), 30.0, 1e-6);

  // The finished track brings the pair 1200 to 1300 once more, and it must not be counted twice.
  const auto records = FrameAt(1400, {{Finished(1, {r1000, r1100, r1200, r1300}, 0.9f)}, {}});
  ASSERT_TRUE(records[0].report && records[0].report->speed);
  EXPECT_NEAR(*records[0].report->speed, 30.0, 1e-6);
}

// A speed no road vehicle reaches (a wrong calibration, a track that jumped) is left out of the mean and
// said once; a track with no other speed reports none.
TEST_F(TrackProcessing, SpeedsBeyondAnyRoadVehicleAreLeftOutAndSaidOnce) {
  SetUpSpeed();
  Ready();
  engine->ResetSpeedCalculator();
  // 40 pixels (4 road units) in 100 ms is 144 km/h; in 10 ms it is 1440 km/h.
  const auto r1000 = Reading(1000, "X", {0, 0, 20, 20}, 0.9f);
  const auto r1100 = Reading(1100, "X", {40, 0, 20, 20}, 0.9f);
  const auto r1110 = Reading(1110, "X", {80, 0, 20, 20}, 0.9f);
  const auto r1120 = Reading(1120, "X", {120, 0, 20, 20}, 0.9f);
  FrameAt(1100, {{}, {Open(1, {r1000, r1100}, "X", 0.9f)}});
  FrameAt(1110, {{}, {Open(1, {r1000, r1100, r1110}, "X", 0.9f)}});
  // Track 1 keeps the 40 units per second of its first pair and drops the two pairs at 400. Track
  // 2 has only such a pair, so its plate is reported without a speed.
  const auto records =
      FrameAt(1130, {{Finished(1, {r1000, r1100, r1110, r1120}, 0.9f), Finished(2, {r1100, r1110}, 0.9f)}, {}});
  ASSERT_EQ(records.size(), 2u);
  ASSERT_TRUE(records[0].report && records[0].report->speed);
  EXPECT_NEAR(*records[0].report->speed, 40.0, 1e-6);
  ASSERT_TRUE(records[1].report);
  EXPECT_FALSE(records[1].report->speed);
  std::vector<std::string> warnings;
  for (const Zkt8Test::LogEntry& entry : logger.Entries())
    if (entry.level == kHostWarning) warnings.push_back(entry.message);
  // Three pairs are too fast, but only one warning is expected, for the first of them.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Speed of 1440 km/h measured on track 1 is beyond any road vehicle (more than 500 km/h): "
                          "such speeds are not reported; check the speed calibration area and its sizes."}));
}

TEST_F(TrackProcessing, NoSpeedFromASingleReading) {
  SetUpSpeed();
  Ready();
  engine->ResetSpeedCalculator();
  const auto records = FrameAt(1000, {{Finished(1, {Reading(1000, "X", kRectA, 0.9f)}, 0.9f)}, {}});
  ASSERT_TRUE(records[0].report);
  EXPECT_FALSE(records[0].report->speed);
}

TEST_F(TrackProcessing, ArchiveReportsFromReadingsWithinTheTimeout) {
  config = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  config->SetFrameSize(1000, 1000);
  config->SetMinPlateAR(50);
  config->SetForceReportTimeout(1000);
  Ready();
  // Readings count up to 1000 ms after the first, the limit included. 5000 gives A with 60, B at
  // 5500 has only 40, 6000 raises A to 62, and 6001 is too late in spite of its 0.99.
  const auto track = Finished(2,
                              {Reading(5000, "A", kRectA, 0.6f), Reading(5500, "B", kRectA, 0.4f),
                               Reading(6000, "A", kRectB, 0.625f), Reading(6001, "C", kRectA, 0.99f)},
                              0.8f, VehicleDirection::UPWARD);
  auto records = FrameAt(6100, {{track}, {}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].target);
  ASSERT_TRUE(records[0].report);
  EXPECT_EQ(records[0].report->hypotheses.size(), 1u);
  EXPECT_EQ(records[0].report->hypotheses.at("A").quality, 62);
  EXPECT_EQ(records[0].report->timeBegin, 5000u);
  EXPECT_EQ(records[0].report->timeEnd, 6000u);
  EXPECT_EQ(records[0].report->direction, 2);

  // The reading is good at 0.9, but the track's own reliability of 0.3 is too low for a report.
  records = FrameAt(6200, {{Finished(3, {Reading(6200, "A", kRectA, 0.9f)}, 0.3f)}, {}});
  EXPECT_FALSE(records[0].target);
  EXPECT_FALSE(records[0].report);
}

TEST_F(TrackProcessing, ArchiveMarksAStaleOpenTrackDisappeared) {
  config = std::make_shared<DetectorConfig>(DetectorMode::Archive);
  config->SetFrameSize(1000, 1000);
  Ready();
  const auto track = Open(4, {Reading(1000, "X", kRectA, 0.9f)}, "X", 0.9f);
  // The one reading stays at 1000. At 1300 it is 300 ms old and still counts; at 1301 it is stale
  // and the target disappears, although the recogniser goes on listing the track.
  EXPECT_EQ(FrameAt(1300, {{}, {track}})[0].target->status, Appeared);
  EXPECT_EQ(FrameAt(1301, {{}, {track}})[0].target->status, Disappeared);
  EXPECT_FALSE(FrameAt(1400, {{}, {track}})[0].target);
  const auto records = FrameAt(1500, {{}, {track}});
  ASSERT_EQ(records.size(), 2u);  // its open record, then its expiry
  EXPECT_FALSE(records[0].target);
  EXPECT_EQ(records[1].target->status, Disappeared);
}

TEST_F(TrackProcessing, GpuEngineSkipsFramesWhileABuildHoldsTheLock) {
  config->SetDevice(DeviceKind::GPU, 0);
  Ready();
  {
    // Stands for a build in progress. The frame has to be given up at once, since waiting for the
    // lock on this same thread would never end.
    boost::unique_lock<boost::shared_mutex> build(EngineBuildLock());
    EXPECT_TRUE(FrameAt(1, {{}, {Open(1, {Reading(1, "X", kRectA, 0.9f)}, "X", 0.9f)}}).empty());
    EXPECT_TRUE(lib.detector->frames.empty());
  }
  EXPECT_EQ(FrameAt(2).size(), 1u);  // the step queued before
}

}  // namespace
