#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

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

// A far vehicle whose template stays under 10 x 10 work pixels is never matched by its template, only by
// the detections: it lives as long as they find it, and its state history and hit record stay short.
TEST_F(Tracker, ATinyVehicleMatchedForLongKeepsShortHistories) {
  const cv::Rect far(600, 300, 20, 16);  // 7 x 6 work pixels at the work scale of 0.39
  const cv::Mat frame = frameWith({far});
  for (std::uint64_t label = 1; label <= 1000; ++label) {
    if (label > 1) tracker.step(frame, label, {-1});
    if (label % 5 != 1) continue;
    std::vector<CarDetection> detections = {{far, 0.9f, "car"}};
    tracker.update(frame, detections, label);
    ASSERT_EQ(tracker.tracks.size(), 1u) << label;
    EXPECT_EQ(tracker.tracks[0].status, label == 1 ? Tentative : Confirmed);
  }
  const VehicleTrackState& track = tracker.tracks[0];
  EXPECT_EQ(track.measuredHistory.size(), 1u);  // never measured by its template
  EXPECT_LT(track.stateHistory.size(), 100u);
  EXPECT_LT(track.hitRecord.size(), 64u);
  EXPECT_EQ(track.stateHistory.front().frameLabel, 1u);
  EXPECT_EQ(track.stateHistory.back().frameLabel, 1000u);

  // Then missed: it never moved, so the third miss drops it.
  for (std::uint64_t label = 1001; label <= 1003; ++label) {
    std::vector<CarDetection> none;
    tracker.update(frame, none, label);
  }
  EXPECT_TRUE(tracker.tracks.empty());
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());
}

namespace {

// A tracker on 2000 x 1000 frames (work scale 0.25) with one tentative track created in frame 1.
class WideTracker : public ::testing::Test {
 protected:
  WideTracker() { reset(); }

  void reset() {
    history = std::make_shared<BoxHistory>();
    tracker = VehicleTracker(history, cv::Size(500, 500), 0.1f);
    std::vector<CarDetection> detections = {{cv::Rect(900, 400, 200, 100), 0.9f, "car"}};
    tracker.update(frame, detections, 1);
  }

  // Gives the track a template of cols x rows work pixels whose box in the frame starts at `topLeft`.
  VehicleTrackState& placeTemplate(cv::Point topLeft, int cols, int rows, std::uint8_t value = 100) {
    VehicleTrackState& track = tracker.tracks.at(0);
    track.templateImage = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value));
    track.templateOffset = cv::Point2f(0, 0);
    track.kalmanState.mean(0) = static_cast<float>(topLeft.x) + static_cast<float>(cols) * 2.0f;
    track.kalmanState.mean(1) = static_cast<float>(topLeft.y) + static_cast<float>(rows) * 2.0f;
    return track;
  }

  cv::Mat frame = cv::Mat(1000, 2000, CV_8UC1, cv::Scalar(200));
  std::shared_ptr<BoxHistory> history;
  VehicleTracker tracker{nullptr, cv::Size(500, 500), 0.1f};
};

}  // namespace

// The inner frame lies 15 pixels in from every edge. A template box that sticks out of it by half a
// work pixel (2 frame pixels) or more on a side loses that part; by less it stays as it is. Templates
// under 10 work pixels on a side are never matched, so the step only predicts here.
TEST_F(WideTracker, PredictionCutsTemplatesAtTheInnerFrame) {
  struct Case {
    const char* side;
    cv::Point topLeft;
    int cols;
    int rows;
    cv::Size kept;
    cv::Point2f offset;
  };
  const Case cases[] = {
      {"left", {14, 400}, 40, 1, {40, 1}, {0, 0}},    {"left", {13, 400}, 40, 1, {39, 1}, {1, 0}},
      {"right", {1826, 400}, 40, 1, {40, 1}, {0, 0}}, {"right", {1827, 400}, 40, 1, {39, 1}, {-1, 0}},
      {"top", {900, 14}, 1, 40, {1, 40}, {0, 0}},     {"top", {900, 13}, 1, 40, {1, 39}, {0, 1}},
      {"bottom", {900, 826}, 1, 40, {1, 40}, {0, 0}}, {"bottom", {900, 827}, 1, 40, {1, 39}, {0, -1}},
  };
  for (const Case& c : cases) {
    reset();
    placeTemplate(c.topLeft, c.cols, c.rows);
    tracker.step(frame, 2, {-1});
    ASSERT_EQ(tracker.tracks.size(), 1u) << c.side;
    const VehicleTrackState& track = tracker.tracks[0];
    EXPECT_EQ(track.templateImage.size(), c.kept) << c.side << " " << c.topLeft;
    EXPECT_EQ(track.templateOffset, c.offset) << c.side << " " << c.topLeft;
  }
}

// A cut template that would keep fewer than W x H / 100000 pixels (20 here) finishes its track, also a
// tentative one.
TEST_F(WideTracker, PredictionFinishesTracksWhoseTemplateWouldBeTooSmall) {
  // One work pixel (4 frame pixels) out on the left.
  placeTemplate({11, 400}, 21, 1);
  tracker.step(frame, 2, {-1});
  ASSERT_EQ(tracker.tracks.size(), 1u);
  EXPECT_EQ(tracker.tracks[0].templateImage.size(), cv::Size(20, 1));

  placeTemplate({11, 400}, 20, 1);
  tracker.step(frame, 3, {-1});
  EXPECT_TRUE(tracker.tracks.empty());
  const std::vector<VehicleTrackState>& finished = tracker.takeFinishedTracks();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].status, Finished);
}

// Template matching rejects a match whose mean squared grey difference is above 3025 (55 x 55); the
// track is then closed, unless it was measured in the frame it was just predicted to.
TEST_F(WideTracker, MatchesAboveTheGreyDifferenceLimitCloseTheTrack) {
  // 10 x 10 templates against the frame's grey 200: squared differences summing to 302,450 or 302,550.
  auto templateWith = [](std::initializer_list<std::pair<int, int>> differences) {
    std::vector<std::uint8_t> values;
    for (const auto& d : differences) {
      values.insert(values.end(), static_cast<std::size_t>(d.second), static_cast<std::uint8_t>(200 - d.first));
    }
    return cv::Mat(10, 10, CV_8UC1, values.data()).clone();
  };
  const cv::Mat below = templateWith({{50, 10}, {53, 34}, {57, 56}});  // 3024.5
  const cv::Mat above = templateWith({{50, 1}, {55, 98}, {60, 1}});    // 3025.5
  struct Case {
    const char* name;
    const cv::Mat* templ;
    bool confirmed;
    std::uint64_t label;
    std::size_t measured;      // after the step, when the track lives on
    std::int32_t endedStatus;  // 0: still live
  };
  const Case cases[] = {
      {"accepted", &below, false, 2, 2, 0},
      {"rejected", &above, false, 2, 1, Dropped},
      {"rejected, confirmed", &above, true, 2, 1, Finished},
      {"rejected in the measured frame", &above, false, 1, 1, 0},
  };
  for (const Case& c : cases) {
    reset();
    VehicleTrackState& track = placeTemplate({900, 400}, 10, 10);
    track.templateImage = c.templ->clone();
    if (c.confirmed) track.status = Confirmed;
    tracker.step(frame, c.label, {-1});
    if (c.endedStatus == 0) {
      ASSERT_EQ(tracker.tracks.size(), 1u) << c.name;
      EXPECT_EQ(tracker.tracks[0].measuredHistory.size(), c.measured) << c.name;
      continue;
    }
    EXPECT_TRUE(tracker.tracks.empty()) << c.name;
    const std::vector<VehicleTrackState>& finished = tracker.takeFinishedTracks();
    EXPECT_EQ(finished.size(), c.endedStatus == Finished ? 1u : 0u) << c.name;
    EXPECT_EQ(history->at(1).count(1), c.endedStatus == Finished ? 1u : 0u) << c.name;
  }
}
