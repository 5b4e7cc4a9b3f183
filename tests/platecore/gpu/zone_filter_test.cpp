#include "gpu/zone_filter.h"

#include <gtest/gtest.h>

namespace ZorvanNumbers {
namespace {

// A plate whose corners 0 and 2 have the midpoint `centre`; the other corners lie far away.
RecognizedPlate plateAround(cv::Point2f centre) {
  RecognizedPlate plate;
  plate.corners = {centre - cv::Point2f(20, 5), {500, 500}, centre + cv::Point2f(20, 5), {-500, -500}};
  return plate;
}

TEST(ZoneFilter, TheMidpointOfCorners0And2Decides) {
  const std::vector<std::vector<cv::Point>> zones = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                                                     {{200, 200}, {300, 200}, {300, 300}}};
  struct Case {
    cv::Point2f centre;
    bool outside;
  };
  for (const Case c : {Case{{50, 50}, false}, Case{{100, 40}, false},  // inside; on an edge
                       Case{{250, 210}, false}, Case{{150, 150}, true}, Case{{101, 50}, true}}) {
    EXPECT_EQ(isOutsideRoi(plateAround(c.centre), zones), c.outside) << c.centre;
  }
  // Part of the plate inside a zone does not keep it when its midpoint is outside.
  RecognizedPlate straddling;
  straddling.corners = {{90, 50}, {130, 50}, {130, 60}, {90, 60}};
  EXPECT_TRUE(isOutsideRoi(straddling, zones));
  EXPECT_TRUE(isOutsideRoi(RecognizedPlate(), zones));
}

}  // namespace
}  // namespace ZorvanNumbers
