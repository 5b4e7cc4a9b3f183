#include <gtest/gtest.h>

#include <memory>

#include "vehicles/vehicle_tracker.h"

using namespace ZorvanNumbers;

namespace {

class Tracker : public ::testing::Test {
 protected:
  Tracker() : history(std::make_shared<BoxHistory>()), tracker(history, cv::Size(500, 500), 0.1f) {}

  // A frame with textured bright boxes on a dark background.
  cv::Mat frameWith(const std::vector<cv::Rect>& boxes) const {
    cv::Mat frame(720, 1280, CV_8UC1, cv::Scalar(40));
    cv::RNG rng(3);
    for (const cv::Rect& box : boxes) {
      cv::Mat body(box.size(), CV_8UC1);
      rng.fill(body, cv::RNG::UNIFORM, 150, 255);
      body.copyTo(frame(box));
    }
    return frame;
  }

  std::shared_ptr<BoxHistory> history;
  VehicleTracker tracker;
};

}  // namespace

TEST_F(Tracker, StepBeforeTheFirstUpdateDoesNothing) {
  tracker.step(frameWith({}), 1, {-1});
  EXPECT_TRUE(tracker.tracks.empty());
  EXPECT_TRUE(history->empty());
}

TEST_F(Tracker, UpdatesCreateTracksAndCountMisses) {
  const cv::Rect a(100, 100, 200, 150);
  const cv::Rect b(700, 300, 200, 150);
  std::vector<CarDetection> detections = {{a, 0.9f, "car"}, {b, 0.9f, "car"}};
  tracker.update(frameWith({a, b}), detections, 1);
  ASSERT_EQ(tracker.tracks.size(), 2u);
  EXPECT_EQ(tracker.tracks[0].id, 1);
  EXPECT_EQ(tracker.tracks[1].id, 2);
  EXPECT_EQ(history->at(1).size(), 2u);  // both creation boxes published

  // The same boxes again: matched and confirmed; then nothing: a miss each.
  for (std::uint64_t label = 2; label <= 5; ++label) tracker.step(frameWith({a, b}), label, {-1});
  std::vector<CarDetection> again = {{a, 0.9f, "car"}, {b, 0.9f, "car"}};
  tracker.update(frameWith({a, b}), again, 6);
  ASSERT_EQ(tracker.tracks.size(), 2u);
  EXPECT_EQ(tracker.tracks[0].status, Confirmed);
  std::vector<CarDetection> none;
  tracker.update(frameWith({a, b}), none, 7);
  EXPECT_FALSE(tracker.tracks[0].lastHit());
}

TEST_F(Tracker, FinishedBatchIsTakenOnce) {
  const cv::Rect a(100, 100, 200, 150);
  std::vector<CarDetection> detections = {{a, 0.9f, "car"}};
  tracker.update(frameWith({a}), detections, 1);
  tracker.tracks[0].finish();
  tracker.removeEndedTracks();
  EXPECT_TRUE(tracker.tracks.empty());
  EXPECT_EQ(tracker.takeFinishedTracks().size(), 1u);
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());
}

TEST_F(Tracker, DroppedTracksWithdrawTheirBoxes) {
  const cv::Rect a(100, 100, 200, 150);
  std::vector<CarDetection> detections = {{a, 0.9f, "car"}};
  tracker.update(frameWith({a}), detections, 1);
  tracker.tracks[0].close();  // tentative: dropped
  tracker.removeEndedTracks();
  EXPECT_TRUE(tracker.tracks.empty());
  EXPECT_TRUE(history->at(1).empty());
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());
}

TEST_F(Tracker, TemplateMatchingFollowsAMovingVehicle) {
  cv::Rect box(300, 100, 200, 150);
  std::vector<CarDetection> detections = {{box, 0.9f, "car"}};
  tracker.update(frameWith({box}), detections, 1);
  for (std::uint64_t label = 2; label <= 10; ++label) {
    box.y += 10;
    tracker.step(frameWith({box}), label, {-1});
  }
  ASSERT_EQ(tracker.tracks.size(), 1u);
  const TimedBox& last = tracker.tracks[0].measuredHistory.back();
  EXPECT_EQ(last.frameLabel, 10u);
  EXPECT_NEAR(last.box.y, 190.0f, 5.0f);
  EXPECT_NEAR(last.box.x, 300.0f, 5.0f);
}
