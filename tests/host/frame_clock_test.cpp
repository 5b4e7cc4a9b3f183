/*
 * Checks how a FrameClock turns presentation times into frame times that always increase. Each
 * case feeds a new clock, started at 5000 with 25 frames a second, and compares the results as
 * offsets from that start.
 */
#include "frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZorvanHost {
namespace {

// Both lists need the same length, as they are read with one index.
struct ClockCase {
  const char* what;
  std::vector<double> presentations;  // milliseconds, negative: none
  std::vector<uint64_t> offsets;      // expected, from the start time
};

TEST(FrameClock, PresentationTimesWithTheFrameIndexWhereTheyFailAndAlwaysIncreasing) {
  const double nan = std::nan("");
  // At 25 frames a second, frame i falls at 40 * i ms. A repeated 40 at frame 2 becomes 80. After
  // 500, a time of 100 fails and so does the index time 80, so the result is 500 + 1.
  const ClockCase cases[] = {
      {"presentation times", {0, 40, 80.4, 200, 1000.6}, {0, 40, 80, 200, 1001}},
      {"none: index over the rate", {-1, -1, -1, -1}, {0, 40, 80, 120}},
      {"not finite or out of range", {0, nan, INFINITY, 1.0e16}, {0, 40, 80, 120}},
      {"repeated: by index", {0, 40, 40, 40, 160}, {0, 40, 80, 120, 160}},
      {"going back: after the last", {0, 500, 100, 600}, {0, 500, 501, 600}},
      {"a late start", {1000, 1040, -1}, {1000, 1040, 1041}},
  };
  for (const ClockCase& test : cases) {
    FrameClock clock(5000, 25.0);
    for (size_t i = 0; i < test.presentations.size(); ++i) {
      EXPECT_EQ(clock.Next(test.presentations[i]), 5000 + test.offsets[i]) << test.what << ", frame " << i;
    }
    EXPECT_EQ(clock.Frames(), static_cast<int64_t>(test.presentations.size())) << test.what;
  }
}

}  // namespace
}  // namespace ZorvanHost
