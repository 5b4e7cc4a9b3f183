/*
 * Checks how a track's plate corners are smoothed, from the numeric helpers up to
 * smoothTrackTrajectory as a whole. The helpers build tracks whose true positions are known, so a
 * test can push an observation off the path and compare the result with the place it should return
 * to. Misread texts mark the observations open to correction, and shifted corners give the
 * correction something to repair. The last tests cover tracks that must come through unchanged or
 * at least finite.
 */
#include "plates/trajectory_plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;
using testing::makeTrack;

// A plate 100 x 20 px moving right along y = 500; observation i is at x(i).
PlateTrack movingTrack(const std::vector<float>& xs, const std::vector<std::string>& texts) {
  // Reads texts[i] for each x without a bounds check, so texts needs at least as many entries as
  // xs.
  std::vector<RecognizedPlate> plates;
  for (size_t i = 0; i < xs.size(); ++i) plates.push_back(makePlate(texts[i], {xs[i], 500.0f}));
  return makeTrack(plates);
}

std::vector<float> evenly(int n, float start, float step) {
  std::vector<float> xs;
  xs.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) xs.push_back(start + step * static_cast<float>(i));
  return xs;
}

void shiftCorners(PlateCandidate& c, cv::Point2f by) {
  for (cv::Point2f& p : c.corners) p += by;
}

// Corners are expected in the order top left, top right, bottom right, bottom left. A failed
// ASSERT leaves only this helper; the calling test runs on.
void expectCornersNear(const PlateCandidate& c, cv::Point2f centre, float tolerance) {
  const cv::Point2f expected[] = {centre + cv::Point2f(-50, -10), centre + cv::Point2f(50, -10),
                                  centre + cv::Point2f(50, 10), centre + cv::Point2f(-50, 10)};
  ASSERT_EQ(c.corners.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(c.corners[k].x, expected[k].x, tolerance) << "corner " << k;
    EXPECT_NEAR(c.corners[k].y, expected[k].y, tolerance) << "corner " << k;
  }
}

const std::string kText = "A123BC77";
// Differs from kText in two characters, 3 to 8 and the last 7 to 1, enough to drop it from the
// good observations.
const std::string kMisread = "A128BC71";

TEST(PolyfitTest, RecoversPolynomialsAndRefusesBadInput) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  std::vector<double> y;
  y.reserve(x.size());
  for (double v : x) y.push_back(2.0 - 3.0 * v + 0.5 * v * v);
  // Coefficients come back lowest power first, {2, -3, 0.5}, so the value at x = 10 is 2 - 30 + 50
  // = 22.
  const std::vector<double> c = polyfit(x, y, 2);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0], 2.0, 1e-9);
  EXPECT_NEAR(c[1], -3.0, 1e-9);
  EXPECT_NEAR(c[2], 0.5, 1e-9);
  EXPECT_NEAR(polyval(c, 10.0), 22.0, 1e-9);
  const std::vector<double> values = polyval(c, std::vector<double>{0.0, 1.0});
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 2.0, 1e-9);
  EXPECT_NEAR(values[1], -0.5, 1e-9);

  try {
    polyfit({}, {}, 2);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The input array is empty.");
  }
  try {
    polyfit({1, 2}, {1}, 1);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Dimensions of arrays differ.");
  }
}

TEST(GeometricPaceTest, FitsStepsThatGrowOrShrink) {
  for (double r : {0.8, 0.95, 1.1, 1.25}) {
    const double f = 10.0;
    const int p = 3, q = 2;
    // a is the distance covered in the first p steps and b in the next q, each step r times the
    // one before. With r = 1.1 that is 10 + 11 + 12.1 = 33.1 and 13.31 + 14.641 = 27.951; the fit
    // must get f and r back from these two sums.
    double a = 0.0, b = 0.0;
    for (int k = 0; k < p; ++k) a += f * std::pow(r, k);
    for (int k = p; k < p + q; ++k) b += f * std::pow(r, k);
    const auto [fitF, fitR] = fitGeometricSteps(a, b, p, q);
    EXPECT_NEAR(fitR, r, 0.01) << r;
    EXPECT_NEAR(fitF, f, 0.2) << r;
  }
  // A steady pace settles near ratio 1 with a finite step.
  const auto [f, r] = fitGeometricSteps(40.0, 20.0, 2, 1);
  // The closed form of a geometric sum, f(r^p - 1)/(r - 1), is 0/0 at r = 1, so equal steps get
  // their own check: 40 px in two steps and 20 px in one.
  EXPECT_NEAR(r, 1.0, 0.01);
  EXPECT_NEAR(f, 20.0, 0.5);
}

TEST(GeometricPaceTest, ArcOffsetFollowsThePace) {
  // Steady 20 px per frame around a gap of two frames: the misread one lies one frame in.
  EXPECT_NEAR(estimateArcOffset(20, 40, 20, 1, 2, 1, 1, true, true, 0.5), 20.0, 0.5);
  // The side whose flag is false has no pace to offer, so its zeros must not pull the result away
  // from 20.
  EXPECT_NEAR(estimateArcOffset(0, 40, 20, 0, 2, 1, 1, false, true, 0.5), 20.0, 0.5);
  EXPECT_NEAR(estimateArcOffset(20, 40, 0, 1, 2, 0, 1, true, false, 0.5), 20.0, 0.5);
}

TEST(QuadDifferenceTest, RelativeToTheLongestEdge) {
  const std::vector<cv::Point2f> a = {{0, 0}, {100, 0}, {100, 20}, {0, 20}};
  std::vector<cv::Point2f> b = a;
  for (cv::Point2f& p : b) p += cv::Point2f(0, 30);
  EXPECT_NEAR(quadDifference(a, b), 30.0 / 100.0, 1e-6);
  EXPECT_EQ(quadDifference(a, a), 0.0);
  // Every edge has length zero here, so dividing by the longest one would give 0/0 instead of the
  // expected 0.
  const std::vector<cv::Point2f> point(4, cv::Point2f(5, 5));
  EXPECT_EQ(quadDifference(point, point), 0.0);
}

TEST(TrajectoryPlateTest, GoodObservationsReadTheLetterOAsZero) {
  const PlateTrack track = movingTrack(evenly(1, 100, 0), {"0123BC77"});
  const TrajectoryPlate withO("O123BC77", track);
  // The O is replaced in the reference only; the candidate's text is compared as it stands.
  // Against 0123BC77, O123BC77 differs in one place and meets the limit of 1, while O123BC78
  // differs in two and fails.
  EXPECT_TRUE(withO.matchesReference(makePlate("0123BC77", {0, 0}), 1));
  EXPECT_TRUE(withO.matchesReference(makePlate("O123BC77", {0, 0}), 1));
  EXPECT_FALSE(withO.matchesReference(makePlate("O123BC78", {0, 0}), 1));

  const TrajectoryPlate empty("", track);
  EXPECT_TRUE(empty.matchesReference(makePlate("A", {0, 0}), 1));
  EXPECT_FALSE(empty.matchesReference(makePlate("AB", {0, 0}), 1));
}

TEST(TrajectoryPlateTest, FitsThePathOfGoodObservations) {
  std::vector<std::string> texts(8, kText);
  texts[3] = kMisread;
  const PlateTrack track = movingTrack(evenly(8, 200, 20), texts);
  const TrajectoryPlate fit(kText, track);
  ASSERT_TRUE(fit.valid());
  EXPECT_EQ(fit.goodIndices(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
  // Arc lengths start at 1 and skip over the misread observation.
  EXPECT_DOUBLE_EQ(fit.arcLengths()[0], 1.0);
  // Index 3 counts good observations, so this is observation 4 at x = 280: 1 + (280 - 200) = 81.
  EXPECT_DOUBLE_EQ(fit.arcLengths()[3], 81.0);
  const cv::Point2f centre = fit.centreAt(61.0);
  EXPECT_NEAR(centre.x, 260.0f, 0.01);
  EXPECT_NEAR(centre.y, 500.0f, 0.01);
  const std::vector<cv::Point2f> corners = fit.cornersAt(61.0);
  EXPECT_NEAR(corners[0].x, 210.0f, 0.5);
  EXPECT_NEAR(corners[2].y, 510.0f, 0.5);

  // Arc lengths of all observations are remapped between good neighbours.
  std::vector<double> s = {1, 21, 41, 70, 99, 119, 139, 159};
  // Observation 3 lies halfway between its good neighbours, (70 - 41) / (99 - 41) = 0.5, and stays
  // halfway between their fitted lengths: 41 + 0.5 * (81 - 41) = 61.
  fit.remapArcLengths(s);
  EXPECT_DOUBLE_EQ(s[2], 41.0);
  EXPECT_DOUBLE_EQ(s[3], 61.0);
  EXPECT_DOUBLE_EQ(s[4], 81.0);
  EXPECT_DOUBLE_EQ(s[7], 141.0);
}

TEST(SmoothTrajectoryTest, CorrectsAnIsolatedMisread) {
  std::vector<std::string> texts(10, kText);
  texts[5] = kMisread;
  PlateTrack track = movingTrack(evenly(10, 200, 20), texts);
  shiftCorners(track.candidates()[5], {0, 30});  // a misplaced detection

  smoothTrackTrajectory(kText, track);
  expectCornersNear(track.candidates()[5], {300, 500}, 1.0f);
  for (int i : {0, 4, 6, 9}) expectCornersNear(track.candidates()[i], {200.0f + 20.0f * i, 500}, 0.0f);
}

TEST(SmoothTrajectoryTest, FollowsAnAcceleratingPlate) {
  std::vector<float> xs = {200};
  for (int i = 1; i < 10; ++i) xs.push_back(xs.back() + 10.0f * std::pow(1.15f, static_cast<float>(i)));
  std::vector<std::string> texts(10, kText);
  texts[6] = kMisread;
  PlateTrack track = movingTrack(xs, texts);
  shiftCorners(track.candidates()[6], {-20, 25});

  smoothTrackTrajectory(kText, track);
  expectCornersNear(track.candidates()[6], {xs[6], 500}, 2.0f);
}

TEST(SmoothTrajectoryTest, LeavesConsistentAndUncorrectableTracksAlone) {
  const auto cornersOf = [](const PlateTrack& t) {
    std::vector<cv::Point2f> all;
    for (const PlateCandidate& c : t.candidates()) all.insert(all.end(), c.corners.begin(), c.corners.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<int> misread;
    // Length of the whole track, misreads included: the last case has 5 observations, 2 of them
    // misread, which leaves 3 good ones.
    int goodCount;
  };
  const Case cases[] = {
      {"consistent", {}, 10},
      {"two misreads in a row", {4, 5}, 10},
      {"fewer than four good", {1, 3}, 5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts(c.goodCount, kText);
    for (int i : c.misread) texts[i] = kMisread;
    PlateTrack track = movingTrack(evenly(c.goodCount, 200, 20), texts);
    // The same 30 px shift is corrected when a misread stands alone, so unchanged corners here
    // show that the track was refused, not that the positions agreed.
    for (int i : c.misread) shiftCorners(track.candidates()[i], {0, 30});
    const std::vector<cv::Point2f> before = cornersOf(track);
    smoothTrackTrajectory(kText, track);
    EXPECT_EQ(cornersOf(track), before) << c.name;
  }
}

TEST(SmoothTrajectoryTest, KeepsCornersThatAgreeOrWouldLeaveTheContext) {
  std::vector<std::string> texts(10, kText);
  texts[5] = kMisread;

  PlateTrack close = movingTrack(evenly(10, 200, 20), texts);
  shiftCorners(close.candidates()[5], {0, 5});  // within a tenth of the plate width
  const std::vector<cv::Point2f> own = close.candidates()[5].corners;
  smoothTrackTrajectory(kText, close);
  EXPECT_EQ(close.candidates()[5].corners, own);

  PlateTrack boxed = movingTrack(evenly(10, 200, 20), texts);
  shiftCorners(boxed.candidates()[5], {0, 30});
  // Set after the shift, so the context spans y 520 to 540 only. The corners on the path, at y 490
  // to 510, would fall outside it.
  boxed.candidates()[5].contextRect = boxed.candidates()[5].cornersBoundingRect();
  const std::vector<cv::Point2f> shifted = boxed.candidates()[5].corners;
  smoothTrackTrajectory(kText, boxed);
  EXPECT_EQ(boxed.candidates()[5].corners, shifted);
}

TEST(SmoothTrajectoryTest, StandingPlateStaysFinite) {
  std::vector<std::string> texts(8, kText);
  texts[4] = kMisread;
  PlateTrack track = movingTrack(std::vector<float>(8, 500.0f), texts);
  shiftCorners(track.candidates()[4], {0, 30});
  const std::vector<cv::Point2f> misread = track.candidates()[4].corners;
  smoothTrackTrajectory(kText, track);
  for (const PlateCandidate& c : track.candidates())
    for (const cv::Point2f& p : c.corners) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_EQ(track.candidates()[4].corners, misread);

  // Two standing phases: too few distinct positions for the fit.
  std::vector<float> xs = {500, 500, 500, 500, 600, 600, 600};
  std::vector<std::string> texts2(7, kText);
  // Six good observations remain, so their number is not the obstacle; they stand at just two
  // places, x = 500 and x = 600.
  texts2[2] = kMisread;
  PlateTrack halting = movingTrack(xs, texts2);
  smoothTrackTrajectory(kText, halting);
  for (const PlateCandidate& c : halting.candidates())
    for (const cv::Point2f& p : c.corners) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

}  // namespace
}  // namespace ZorvanNumbers
