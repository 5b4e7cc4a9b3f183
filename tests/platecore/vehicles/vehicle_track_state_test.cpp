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
