#include <gtest/gtest.h>

#include "vehicle_test_support.h"

using namespace ZorvanNumbers;
using vehicles_test::trackAt;
using vehicles_test::trackerFilter;

TEST(VehicleTrackState, NewTrackHoldsTheCreationBox) {
  const VehicleTrackState track = trackAt(cv::Rect2f(100, 200, 300, 150), "car", 7, 42);
  EXPECT_EQ(track.status, Tentative);
  EXPECT_EQ(track.lastPlateFrameLabel, 0u);
  ASSERT_EQ(track.stateHistory.size(), 1u);
  ASSERT_EQ(track.measuredHistory.size(), 1u);
  ASSERT_EQ(track.outputHistory.size(), 1u);
  EXPECT_EQ(track.stateHistory[0].box, cv::Rect2f(100, 200, 300, 150));
  EXPECT_EQ(track.outputHistory[0].frameLabel, 42u);
  EXPECT_EQ(track.measuredBox(), track.stateBox());
  EXPECT_EQ(track.hitRecord, std::vector<bool>{true});
}

TEST(VehicleTrackState, HitsConfirmAndMissesEnd) {
  VehicleTrackState hit = trackAt(cv::Rect2f(500, 300, 200, 150));
  hit.markHit();
  EXPECT_EQ(hit.status, Confirmed);

  VehicleTrackState missed = trackAt(cv::Rect2f(500, 300, 200, 150));
  missed.markMissed();
  EXPECT_EQ(missed.status, Tentative);
  missed.markMissed();
  // A track that never moved is dropped after three misses.
  missed.markMissed();
  EXPECT_EQ(missed.status, Dropped);

  VehicleTrackState close = trackAt(cv::Rect2f(500, 300, 200, 150));
  close.markHit();
  EXPECT_EQ(close.close(), Finished);
  EXPECT_EQ(close.close(), Dropped);  // closing a finished track drops it
}

TEST(VehicleTrackState, FourMissesEndAMovingTrack) {
  BoxKalmanFilter filter = trackerFilter();
  VehicleTrackState track = trackAt(cv::Rect2f(500, 100, 200, 150));
  for (int k = 1; k <= 3; ++k) {
    track.predict(filter, 1 + static_cast<std::uint64_t>(k), 1);
    track.correct(filter, cv::Rect2f(500, 100 + 100.0f * k, 200, 150), 1 + static_cast<std::uint64_t>(k));
  }
  for (int k = 0; k < 3; ++k) track.markMissed();
  EXPECT_FALSE(track.isFinished());
  track.markMissed();
  EXPECT_TRUE(track.isFinished());
}

TEST(VehicleTrackState, ConsolidateInterpolatesBetweenDetections) {
  BoxKalmanFilter filter = trackerFilter();
  VehicleTrackState track = trackAt(cv::Rect2f(500, 300, 200, 100));
  // No new measurement: the detection itself with the newest measured label.
  track.consolidate(cv::Rect(510, 300, 200, 100), cv::Size(1920, 1080));
  ASSERT_EQ(track.outputHistory.size(), 2u);
  EXPECT_EQ(track.outputHistory[1].box, cv::Rect2f(510, 300, 200, 100));
  EXPECT_EQ(track.outputHistory[1].frameLabel, 1u);

  VehicleTrackState moving = trackAt(cv::Rect2f(500, 300, 200, 100));
  for (int k = 1; k <= 2; ++k) {
    moving.predict(filter, 1 + static_cast<std::uint64_t>(k), 1);
    moving.correct(filter, cv::Rect2f(500, 300 + 10.0f * k, 200, 100), 1 + static_cast<std::uint64_t>(k));
  }
  moving.consolidate(cv::Rect(500, 320, 240, 100), cv::Size(1920, 1080));
  ASSERT_EQ(moving.outputHistory.size(), 3u);
  // The right extent grows linearly from 100 to 140 about the measured centres (600, 360) and (600, 370).
  EXPECT_EQ(moving.outputHistory[1].box, cv::Rect2f(500, 310, 220, 100));
  EXPECT_EQ(moving.outputHistory[2].box, cv::Rect2f(500, 320, 240, 100));
  EXPECT_EQ(moving.outputHistory[2].frameLabel, 3u);

  // Frames measured after the last detection keep its size at their measured centre.
  moving.predict(filter, 4, 1);
  moving.correct(filter, cv::Rect2f(500, 340, 200, 100), 4);
  moving.setMeasuredBox(cv::Rect2f(moving.kalmanState.mean(0) - 50, moving.kalmanState.mean(1) - 25, 100, 50));
  const std::vector<TimedBox> boxes = moving.outputBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[3].box, cv::Rect2f(550, 365, 100, 50));
}

TEST(VehicleTrackState, BorderMarginIsOneHundredthOfTheWidth) {
  struct Case {
    cv::Rect r1;
    bool takesLargerTop;
  };
  // r1 touches the top border (y = 19 < 19.2) and takes r2's larger top extent; at y = 20 it does not.
  const Case cases[] = {{cv::Rect(500, 19, 100, 100), true}, {cv::Rect(500, 20, 100, 100), false}};
  for (const Case& c : cases) {
    float e[8];
    const cv::Point2f p1(550, static_cast<float>(c.r1.y) + 10);
    VehicleTrackState::borderCorrectedExtents(c.r1, p1, cv::Rect(500, 500, 100, 100), cv::Point2f(550, 550),
                                              cv::Size(1920, 1080), e);
    EXPECT_EQ(e[5], c.takesLargerTop ? 50.0f : 10.0f);  // T1
  }
}

TEST(VehicleTrackState, TracksMovingUpWithoutAPlateAreDroppedWhenTheyZigzag) {
  struct Case {
    const char* name;
    float sideways;  // alternating left and right offset of the boxes, pixels
    std::int32_t status;
  };
  const Case cases[] = {
      {"straight up", 0.0f, Confirmed},
      {"slight wobble", 4.0f, Confirmed},
      {"zigzag", 40.0f, Dropped},
  };
  for (const Case& c : cases) {
    VehicleTrackState track = trackAt(cv::Rect2f(800, 700, 200, 150));
    for (int k = 1; k <= 7; ++k) {
      const float x = 800.0f + (k % 2 == 0 ? c.sideways : -c.sideways);
      track.measuredHistory.push_back(
          {cv::Rect2f(x, 700.0f - 12.0f * static_cast<float>(k), 200, 150), 1 + static_cast<std::uint64_t>(k)});
      track.markHit();
    }
    EXPECT_EQ(track.status, c.status) << c.name;
  }
}

// Rule 1: after a miss, a track whose newest measured box has reached the frame border (5 pixels) and
// overlaps the one two entries before it by more than 0.95 of their enclosing rectangle has finished.
TEST(VehicleTrackState, StuckAtTheBorder) {
  struct Case {
    const char* name;
    float newestX;
    float earlierX;
    float width;
    std::size_t measured;
    std::int32_t status;
  };
  // Boxes 1911 wide: shifted by 48 they overlap by 1863 / 1959 = 0.950996, by 49 by exactly 0.95.
  const Case cases[] = {
      {"just above", 0, 48, 1911, 4, Finished},
      {"exactly 0.95", 0, 49, 1911, 4, Tentative},
      {"inside the border", 5, 53, 1910, 4, Tentative},  // 1862 / 1958
      {"three boxes", 0, 48, 1911, 3, Tentative},
  };
  for (const Case& c : cases) {
    VehicleTrackState track = trackAt(cv::Rect2f(500, 500, 100, 100));
    track.measuredHistory.clear();
    for (std::size_t k = 0; k < c.measured; ++k) {
      const float x = k + 1 == c.measured ? c.newestX : (k + 3 == c.measured ? c.earlierX : 300.0f);
      track.measuredHistory.push_back({cv::Rect2f(x, 300, c.width, 100), k + 1});
    }
    track.markMissed();
    EXPECT_EQ(track.status, c.status) << c.name;
  }
}

// Rule 3: after two misses, a track whose path turned back at the border by more than a sixth of the
// frame height (dot product of the legs before and after the border below -(1080 / 6)^2) has finished.
TEST(VehicleTrackState, TurnedBackAtTheBorder) {
  struct Case {
    int back;  // pixels the newest box came back from the border box
    std::int32_t status;
  };
  // Legs (-200, 0) then (back, 0): the dot product is -200 x back against -32,400.
  const Case cases[] = {{163, Finished}, {162, Tentative}, {161, Tentative}};
  for (const Case& c : cases) {
    VehicleTrackState track = trackAt(cv::Rect2f(500, 500, 100, 100));
    track.stateHistory = {{cv::Rect2f(202, 500, 100, 100), 1},
                          {cv::Rect2f(2, 500, 100, 100), 2},
                          {cv::Rect2f(2.0f + static_cast<float>(c.back), 500, 100, 100), 3}};
    track.markMissed();
    EXPECT_EQ(track.status, Tentative);
    track.markMissed();
    EXPECT_EQ(track.status, c.status) << c.back;
  }
}

// Without a plate move for more than 5 measured boxes, a track that moved down the frame is resolved by
// its misses: after more than 2 trailing misses it has finished when it had fewer misses than hits,
// otherwise it is dropped; one that did not move down keeps its status while its path is straight.
TEST(VehicleTrackState, MovingDownIsResolvedByItsMisses) {
  struct Case {
    const char* name;
    float down;  // pixels per measured box
    std::size_t measured;
    std::vector<bool> hits;  // before the last miss
    std::int32_t status;
  };
  const std::vector<bool> fourHitsTwoMisses = {true, true, true, true, false, false};
  const Case cases[] = {
      {"four hits, three misses", 1, 7, fourHitsTwoMisses, Finished},
      {"three hits, three misses", 1, 7, {true, true, true, false, false}, Dropped},
      {"two trailing misses", 1, 7, {true, true, true, true, true, false}, Confirmed},
      {"level", 0, 7, fourHitsTwoMisses, Confirmed},
      {"up", -1, 7, fourHitsTwoMisses, Confirmed},
      {"six boxes", 1, 6, fourHitsTwoMisses, Finished},
      {"five boxes", 1, 5, fourHitsTwoMisses, Confirmed},
  };
  for (const Case& c : cases) {
    VehicleTrackState track = trackAt(cv::Rect2f(300, 300, 100, 100));
    track.status = Confirmed;
    track.hitRecord = c.hits;
    track.measuredHistory.clear();
    for (std::size_t k = 0; k < c.measured; ++k) {
      const float step = static_cast<float>(k);
      track.measuredHistory.push_back({cv::Rect2f(300 + 30 * step, 300 + c.down * step, 100, 100), k + 1});
    }
    track.markMissed();
    EXPECT_EQ(track.status, c.status) << c.name;
  }
}

// A track that is predicted on every frame but never measured (its template is too small to match) keeps
// a short state history, and the border rule still finds the newest entry outside the frame's inset: here
// the path leaves the first place, touches the border far outside and then near it, and comes back.
TEST(VehicleTrackState, LongUnmeasuredTrackKeepsWhatTheBorderRuleReads) {
  struct Case {
    float back;  // pixels the path came back from its last border box (x = 2)
    std::int32_t status;
  };
  // Legs (-498, 0) then (back, 0) against -(1080 / 6)^2 = -32,400: 65 stays, 66 turns back. The older
  // border box at x = -300 would turn back either way.
  const Case cases[] = {{65, Confirmed}, {66, Finished}};
  for (const Case& c : cases) {
    BoxKalmanFilter filter = trackerFilter();
    VehicleTrackState track = trackAt(cv::Rect2f(500, 500, 20, 20));
    track.markHit();
    const float place = track.kalmanState.mean(0);
    for (std::uint64_t frame = 2; frame <= 3000; ++frame) {
      float x = 500;
      if (frame > 1000 && frame <= 1005) x = -300;
      if (frame > 1005 && frame <= 1010) x = 2;
      if (frame > 1010) x = 2 + c.back;
      track.kalmanState.mean(0) = place + (x - 500);
      track.predict(filter, frame, 1);
      if (frame % 5 == 0) track.markHit();
    }
    EXPECT_LT(track.stateHistory.size(), 200u);
    EXPECT_LT(track.hitRecord.size(), 64u);
    EXPECT_EQ(track.stateHistory.front().frameLabel, 1u);
    EXPECT_EQ(track.stateHistory.back().frameLabel, 3000u);
    EXPECT_EQ(track.status, Confirmed);
    track.markMissed();
    track.markMissed();
    EXPECT_EQ(track.status, c.status) << c.back;
  }
}

// Passes folded out of hitRecord still count when a track that moved down is resolved by its misses.
TEST(VehicleTrackState, LongHitRecordStillCountsEveryPass) {
  struct Case {
    const char* name;
    std::vector<bool> cycle;  // repeated 50 times
    int hitsAfter;            // then this many hits, then three misses
    std::int32_t status;
  };
  const Case cases[] = {
      {"a miss, two hits", {false, true, true}, 0, Finished},               // 101 hits, 53 misses
      {"two misses, a hit, then hits", {false, false, true}, 40, Dropped},  // 91 hits, 103 misses; newest: hits
  };
  for (const Case& c : cases) {
    VehicleTrackState track = trackAt(cv::Rect2f(300, 300, 100, 100));
    track.status = Confirmed;
    track.measuredHistory.clear();
    for (std::size_t k = 0; k < 7; ++k) {
      const float step = static_cast<float>(k);
      track.measuredHistory.push_back({cv::Rect2f(300 + 30 * step, 300 + step, 100, 100), k + 1});
    }
    for (int round = 0; round < 50; ++round) {
      for (const bool hit : c.cycle) hit ? track.markHit() : track.markMissed();
    }
    for (int hit = 0; hit < c.hitsAfter; ++hit) track.markHit();
    EXPECT_LT(track.hitRecord.size(), 64u);
    EXPECT_EQ(track.status, Confirmed) << c.name;
    for (int miss = 0; miss < 3; ++miss) track.markMissed();
    EXPECT_EQ(track.status, c.status) << c.name;
  }
}
