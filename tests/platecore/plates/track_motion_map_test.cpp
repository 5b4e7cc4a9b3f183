#include "plates/track_motion_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;

// A track of `count` observations whose centres follow `path`, each observation
// having missed `missed` frames before the next.
PlateTrack trackAlong(int count, const std::function<cv::Point2f(int)>& path, int missed = 0) {
  PlateTrack track;
  for (int i = 0; i < count; ++i) {
    RecognizedPlate plate = makePlate("A123BC77", path(i));
    plate.missedFrames = missed;
    track.addCandidate(plate, cv::Mat());
  }
  return track;
}

PlateTrack standingTrack(int count, cv::Point2f at) {
  return trackAlong(count, [at](int) { return at; });
}

bool inside(const std::vector<cv::Point2f>& area, cv::Point2f p) { return cv::pointPolygonTest(area, p, false) > 0; }

TEST(TrackMotionMapTest, BuildsGridOnceForTheFirstSize) {
  TrackMotionMap map;
  map.init(cv::Size(0, 1080));
  EXPECT_FALSE(map.initialised());
  map.init(cv::Size(1920, 1080));
  EXPECT_TRUE(map.initialised());
  EXPECT_EQ(map.columns(), 40);
  EXPECT_EQ(map.rows(), 22);
  map.init(cv::Size(640, 640));
  EXPECT_EQ(map.rows(), 22);

  map.learn(standingTrack(5, {960, 540}));
  EXPECT_FALSE(map.cell(11, 20).empty());
  map.reset();
  EXPECT_TRUE(map.initialised());
  EXPECT_EQ(map.rows(), 22);
  EXPECT_TRUE(map.cell(11, 20).empty());
}

TEST(TrackMotionMapTest, SearchAreaNeedsThirtyLearnedSteps) {
  TrackMotionMap sparse, dense;
  sparse.init(cv::Size(1920, 1080));
  dense.init(cv::Size(1920, 1080));
  sparse.learn(standingTrack(30, {960, 540}));  // 29 steps
  dense.learn(standingTrack(31, {960, 540}));   // 30 steps
  EXPECT_EQ(sparse.cell(11, 20).size(), 29u);
  EXPECT_TRUE(sparse.searchArea({960, 540}, 0).empty());
  EXPECT_EQ(dense.searchArea({960, 540}, 0).size(), 4u);
  // Cells far from the learned path stay empty.
  EXPECT_TRUE(dense.searchArea({100, 100}, 0).empty());
}

TEST(TrackMotionMapTest, SearchAreaGrowsWithFrameWidthAndMissedFrames) {
  TrackMotionMap map;
  map.init(cv::Size(1920, 1080));
  map.learn(standingTrack(31, {960, 540}));
  // No spread of learned steps: 1920 / 20 wide and 1920 / 10 high.
  const std::vector<cv::Point2f> area = map.searchArea({960, 540}, 0);
  EXPECT_TRUE(inside(area, {960 + 40, 540}));
  EXPECT_FALSE(inside(area, {960 + 60, 540}));
  EXPECT_TRUE(inside(area, {960, 540 + 90}));
  EXPECT_FALSE(inside(area, {960, 540 + 100}));
  // Two missed frames double both sides.
  const std::vector<cv::Point2f> wider = map.searchArea({960, 540}, 2);
  EXPECT_TRUE(inside(wider, {960 + 90, 540}));
  EXPECT_FALSE(inside(wider, {960 + 100, 540}));
}

TEST(TrackMotionMapTest, PositionsOutsideTheFrameUseTheNearestCell) {
  TrackMotionMap map;
  map.init(cv::Size(1920, 1080));
  map.learn(standingTrack(31, {1910, 1075}));
  EXPECT_FALSE(map.searchArea({5000, 3000}, 0).empty());
  EXPECT_FALSE(map.searchArea({1920, 1080}, 0).empty());
  EXPECT_TRUE(map.searchArea({-100, -100}, 0).empty());

  TrackMotionMap corner;
  corner.init(cv::Size(1920, 1080));
  corner.learn(standingTrack(31, {5, 5}));
  EXPECT_FALSE(corner.searchArea({-100, -100}, 0).empty());
  // Learning a path outside the frame reaches only the cells near it.
  corner.learn(standingTrack(5, {-10000, -10000}));
  EXPECT_EQ(corner.cell(0, 0).size(), 30u);
}

TEST(TrackMotionMapTest, LearnsStepsPerFrameNearThePath) {
  TrackMotionMap map;
  map.init(cv::Size(1920, 1080));
  // Moving right by 20 px per observation, one missed frame between them.
  map.learn(trackAlong(
      3, [](int i) { return cv::Point2f(960.0f + 20.0f * i, 540.0f); }, 1));
  // Cell units: 40 * x / 1920 = 20, 22 * y / 1080 = 11; both steps start within reach of (11, 20).
  ASSERT_EQ(map.cell(11, 20).size(), 2u);
  EXPECT_EQ(map.cell(11, 20)[0], cv::Point(10, 0));
  EXPECT_EQ(map.cell(11, 18).size(), 0u);  // two cells away: not closer than 2
  EXPECT_EQ(map.cell(11, 22).size(), 1u);  // the second step starts at 20.42
  EXPECT_TRUE(map.cell(13, 20).empty());
}

TEST(TrackMotionMapTest, IgnoresShortAndTurningTracks) {
  TrackMotionMap map;
  map.init(cv::Size(1920, 1080));
  map.learn(standingTrack(2, {960, 540}));
  EXPECT_TRUE(map.cell(11, 20).empty());

  const std::vector<cv::Point2f> turn = {{900, 540}, {950, 540}, {1000, 540}, {1000, 490}};
  map.learn(trackAlong(4, [&](int i) { return turn[i]; }));
  EXPECT_TRUE(map.cell(11, 20).empty());

  // A gentle bend (under 0.5 radian per step) is learned.
  const std::vector<cv::Point2f> bend = {{900, 540}, {950, 540}, {1000, 560}};
  map.learn(trackAlong(3, [&](int i) { return bend[i]; }));
  EXPECT_FALSE(map.cell(11, 20).empty());
}

TEST(TrackMotionMapTest, KeepsTheNewestHundredStepsPerCell) {
  TrackMotionMap map;
  map.init(cv::Size(1920, 1080));
  map.learn(standingTrack(90, {960, 540}));
  map.learn(trackAlong(21, [](int i) { return cv::Point2f(960.0f + 0.1f * i, 540.0f); }));
  map.learn(trackAlong(3, [](int i) { return cv::Point2f(960.0f + 3.0f * i, 540.0f); }));
  const std::vector<cv::Point>& cell = map.cell(11, 20);
  ASSERT_EQ(cell.size(), 100u);
  EXPECT_EQ(cell.back(), cv::Point(3, 0));
}

}  // namespace
}  // namespace ZorvanNumbers
