#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "car_tracking_test_access.h"
#include "scene_support.h"
#include "vehicle_test_support.h"

using namespace ZorvanNumbers;
using Access = CarTrackingTestAccess;

namespace {

struct View {
  View(cv::Rect2f box_, bool fromPlate_ = false, std::vector<cv::Rect2f> others_ = {})
      : box(box_), fromPlate(fromPlate_), others(std::move(others_)) {}

  cv::Rect2f box;
  bool fromPlate;
  std::vector<cv::Rect2f> others;  // other vehicles' boxes in the same frame
};

// A track whose output boxes are `views` in frames 1, 2, ..., each published with the other vehicles'
// boxes of its frame.
VehicleTrackState publishedTrack(BoxHistory& history, const std::vector<View>& views) {
  VehicleTrackState track = vehicles_test::trackAt(views.front().box, "car", 7);
  track.outputHistory.clear();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const std::uint64_t label = i + 1;
    track.outputHistory.push_back({views[i].box, label});
    history[label][track.id] = views[i].box;
    for (std::size_t k = 0; k < views[i].others.size(); ++k) {
      history[label][100 + static_cast<std::int32_t>(k)] = views[i].others[k];
    }
    if (views[i].fromPlate) track.plateFrameLabels.insert(label);
  }
  return track;
}

}  // namespace

// Best view in a 1000 x 1000 image: the box's area inside the image less a 100-pixel border, less what
// other vehicles cover, at least 0.01, and 1.5 times that for a frame whose box came from the plate.
// Each pair of cases puts a reference frame first, just above and just below the candidate frame.
TEST(VehicleTrackOutput, BestViewScore) {
  struct Case {
    const char* name;
    View reference;  // frame 1
    View candidate;  // frame 2
    std::uint64_t best;
  };
  const cv::Rect2f inside(300, 300, 100, 100);
  const Case cases[] = {
      // 190 x 100 of the candidate inside the border on each side: 19,000 against 18,950 and 19,050.
      {"left", {{300, 300, 189.5f, 100}}, {{90, 400, 200, 100}}, 2},
      {"left", {{300, 300, 190.5f, 100}}, {{90, 400, 200, 100}}, 1},
      {"right", {{300, 300, 189.5f, 100}}, {{710, 400, 200, 100}}, 2},
      {"right", {{300, 300, 190.5f, 100}}, {{710, 400, 200, 100}}, 1},
      {"top", {{300, 300, 100, 189.5f}}, {{400, 90, 100, 200}}, 2},
      {"top", {{300, 300, 100, 190.5f}}, {{400, 90, 100, 200}}, 1},
      {"bottom", {{300, 300, 100, 189.5f}}, {{400, 710, 100, 200}}, 2},
      {"bottom", {{300, 300, 100, 190.5f}}, {{400, 710, 100, 200}}, 1},
      // In the border only: 0.01, which a sliver of 0.0105 inside beats and one of 0.0095 does not.
      {"floor", {{0, 0, 50, 50}}, {{899.9f, 100, 10, 0.105f}}, 2},
      {"floor", {{0, 0, 50, 50}}, {{899.9f, 100, 10, 0.095f}}, 1},
      // A view from the plate: 10,000 x 1.5 against 14,950 and 15,050.
      {"plate", {{300, 300, 149.5f, 100}}, {inside, true}, 2},
      {"plate", {{300, 300, 150.5f, 100}}, {inside, true}, 1},
      {"plate", {{0, 0, 50, 50}}, {{0, 0, 50, 50}, true}, 2},  // 0.015 against 0.01
      // Covered by another vehicle: 10,000 x (1 - 0.5) against 4,950 and 5,050; covered wholly: 0.01.
      {"covered", {{300, 300, 49.5f, 100}}, {inside, false, {{300, 300, 100, 50}}}, 2},
      {"covered", {{300, 300, 50.5f, 100}}, {inside, false, {{300, 300, 100, 50}}}, 1},
      {"covered", {{0, 0, 50, 50}}, {inside, false, {inside, inside}}, 1},
      {"tie", {inside}, {inside}, 1},  // the earlier of equal views
  };
  auto engine = vehicles_test::blobDetectorEngine();
  for (const Case& c : cases) {
    CarTracking tracking({}, engine, 5);
    Access::setImageSize(tracking, cv::Size(1000, 1000));
    const VehicleTrackState track = publishedTrack(Access::boxHistory(tracking), {c.reference, c.candidate});
    const std::vector<VehicleTrack> records = Access::buildVehicleTracks(tracking, {track});
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].bestVehicle().frameLabel(), c.best) << c.name << " " << c.reference.box;
  }
}

// A reported track is kept until its last frame is older than every live track's first frame, or 200
// frames old; then its boxes leave the history.
TEST(VehicleTrackOutput, RetentionPass) {
  struct Case {
    bool liveTrack;  // a live track whose first frame is 100
    std::uint64_t last;
    std::uint64_t frame;
    bool kept;
  };
  const Case cases[] = {
      {true, 100, 300, true},  {true, 100, 301, false}, {true, 99, 299, true}, {true, 99, 300, false},
      {true, 101, 102, false}, {false, 5, 6, false},    {false, 0, 200, true}, {false, 0, 201, false},
  };
  auto engine = vehicles_test::blobDetectorEngine();
  for (const Case& c : cases) {
    CarTracking tracking({}, engine, 5);
    if (c.liveTrack) {
      Access::tracker(tracking).tracks.push_back(vehicles_test::trackAt(cv::Rect2f(0, 0, 50, 50), "car", 1, 100));
    }
    VehicleTrackState retained = vehicles_test::trackAt(cv::Rect2f(300, 300, 100, 100), "car", 9, c.last);
    Access::boxHistory(tracking)[c.last][9] = retained.outputHistory[0].box;
    Access::retainedTracks(tracking).push_back(retained);
    EXPECT_TRUE(Access::collectFinishedTracks(tracking, c.frame).empty());
    EXPECT_EQ(Access::retainedTracks(tracking).size(), c.kept ? 1u : 0u)
        << "last " << c.last << " frame " << c.frame << " live " << c.liveTrack;
    EXPECT_EQ(Access::boxHistory(tracking)[c.last].count(9), c.kept ? 1u : 0u);
  }
}
