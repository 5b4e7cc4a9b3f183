/*
 * Checks how vehicle tracks are paired with new detections. Overlap is a ratio from 0 to 1, the
 * cost matrix holds one minus that ratio, and associateDetections looks for the least total cost
 * but drops pairs that fail a gate, such as the cost limit or differing labels. Its result splits
 * the track and detection indices into matches and two unmatched sets, and the tests check that
 * split as well as the pairs.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vehicle_test_support.h"
#include "vehicles/detection_association.h"

using namespace ZorvanNumbers;
using vehicles_test::trackAt;

// The shared area is divided by the smallest rectangle around both boxes, not by their union: 10 x
// 10 boxes offset by 5 in x and y share 25 of an enclosing 15 x 15, so 25/225.
TEST(DetectionAssociation, OverlapIsOverTheEnclosingRectangle) {
  struct Case {
    cv::Rect a;
    cv::Rect b;
    float overlap;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0f}, {{0, 0, 10, 10}, {5, 5, 10, 10}, 25.0f / 225.0f},
      {{0, 0, 10, 10}, {0, 0, 10, 5}, 0.5f},  {{0, 0, 10, 10}, {10, 0, 10, 10}, 0.0f},  // touching
      {{0, 0, 10, 10}, {40, 40, 5, 5}, 0.0f}, {{0, 0, 10, 10}, {0, 0, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(enclosingOverlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
    EXPECT_FLOAT_EQ(overlapRatios(c.a, {c.b})[0], c.overlap);
  }
  const cv::Mat cost = overlapCostMatrix({{0, 0, 10, 10}, {0, 0, 0, 0}}, {{5, 5, 10, 10}, {0, 0, 0, 0}});
  ASSERT_EQ(cost.size(), cv::Size(2, 2));
  EXPECT_FLOAT_EQ(cost.at<float>(0, 0), 1.0f - 25.0f / 225.0f);
  EXPECT_FLOAT_EQ(cost.at<float>(1, 1), 1.0f);  // two empty boxes: no overlap, a finite cost
}

TEST(DetectionAssociation, PairsByLeastCostWithinTheGates) {
  struct Case {
    const char* name;
    std::vector<std::pair<cv::Rect2f, std::string>> tracks;
    std::vector<CarDetection> detections;
    // Track index first, then detection index, listed in the order the result must have.
    std::vector<std::pair<int, int>> matches;
  };
  const cv::Rect2f a(100, 100, 200, 150);
  const cv::Rect2f b(600, 100, 200, 150);
  const std::vector<Case> cases = {
      {"no tracks", {}, {{cv::Rect(a), 0.9f, "car"}}, {}},
      {"no detections", {{a, "car"}}, {}, {}},
      {"identical boxes",
       {{a, "car"}, {b, "car"}},
       {{cv::Rect(b), 0.9f, "car"}, {cv::Rect(a), 0.9f, "car"}},
       {{0, 1}, {1, 0}}},
      {"small overlap still accepted",
       {{cv::Rect2f(0, 0, 10, 10), "car"}},
       {{cv::Rect(5, 5, 10, 10), 0.9f, "car"}},
       {{0, 0}}},
      {"disjoint", {{a, "car"}}, {{cv::Rect(b), 0.9f, "car"}}, {}},
      {"labels differ", {{a, "car"}}, {{cv::Rect(a), 0.9f, "motorcycle"}}, {}},
      {"track outside the frame", {{cv::Rect2f(3000, 3000, 100, 100), "car"}}, {{cv::Rect(a), 0.9f, "car"}}, {}},
      {"more tracks than detections", {{a, "car"}, {b, "car"}}, {{cv::Rect(b), 0.9f, "car"}}, {{1, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<VehicleTrackState> tracks;
    for (const auto& t : c.tracks) tracks.push_back(trackAt(t.first, t.second));
    // The 0.9 limits the cost: the small overlap costs 1 - 25/225 = 0.89 and just passes, while
    // disjoint boxes cost 1.
    const AssociationResult result = associateDetections(tracks, c.detections, 0.9f, cv::Size(1920, 1080));
    EXPECT_EQ(result.matches, c.matches) << c.name;
    EXPECT_EQ(result.unmatchedTracks.size() + result.matches.size(), tracks.size()) << c.name;
    EXPECT_EQ(result.unmatchedDetections.size() + result.matches.size(), c.detections.size()) << c.name;
    // The sums above would still hold if one index stood in both places and another in neither, so
    // membership is checked too.
    for (const auto& m : c.matches) {
      EXPECT_EQ(result.unmatchedTracks.count(m.first), 0u) << c.name;
      EXPECT_EQ(result.unmatchedDetections.count(m.second), 0u) << c.name;
    }
  }
}

TEST(DetectionAssociation, GatedPairChosenBySolverIsDropped) {
  // Track 0 overlaps detection 0 well and detection 1 barely; track 1 overlaps only detection 0. The
  // least total gives track 1 detection 0 and track 0 detection 1 (gated), so only one pair counts.
  std::vector<VehicleTrackState> tracks = {trackAt(cv::Rect2f(0, 0, 100, 100)), trackAt(cv::Rect2f(0, 0, 100, 100))};
  const std::vector<CarDetection> detections = {{cv::Rect(0, 0, 100, 100), 0.9f, "car"},
                                                {cv::Rect(500, 500, 100, 100), 0.9f, "car"}};
  const AssociationResult result = associateDetections(tracks, detections, 0.9f, cv::Size(1920, 1080));
  // Both tracks have the same box, so either may get detection 0 and only the number of tracks is
  // checked. Detection 1 touches neither, costs 1 and must stay unmatched.
  ASSERT_EQ(result.matches.size(), 1u);
  EXPECT_EQ(result.unmatchedTracks.size(), 1u);
  EXPECT_EQ(result.unmatchedDetections, (std::unordered_set<int>{1}));
}
