/*
 * Tests a plate track, which gathers successive observations of a plate and scores how well a new
 * one fits. The first tests cover bookkeeping: ids, shared thumbnails, the inverse vote and the
 * limits on age and length. The later ones take the parts of the match score singly, then
 * matchScore as a whole, where equal text, geometry and the look of the thumbnail compete.
 * Observations come from makePlate and are joined by makeTrack, which sets one missed frame on
 * each observation but the last.
 */
#include "plates/plate_track.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;
using testing::makeTrack;

TEST(PlateTrackTest, IdsIncreaseAndCopiesKeepThem) {
  PlateTrack a;
  PlateTrack b;
  // Ids come from a counter shared by the tracks, so the two must be constructed one directly
  // after the other here.
  EXPECT_EQ(b.id(), a.id() + 1);
  const PlateTrack copy = b;  // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
  EXPECT_EQ(copy.id(), b.id());
  EXPECT_EQ(a.colour()[3], 0.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(a.colour()[i], 0.0);
    EXPECT_LE(a.colour()[i], 254.0);
  }
}

TEST(PlateTrackTest, AddCandidateSharesThumbnail) {
  PlateTrack track;
  RecognizedPlate plate = makePlate("A123BC77", {100, 100});
  plate.thumbnail = cv::Mat::zeros(15, 80, CV_8UC1);
  track.addCandidate(plate, plate.thumbnail);
  // The track holds its own candidate, so later changes to the plate's text do not reach it. The
  // thumbnail still points at the same pixels.
  plate.setText("B123BC77");
  ASSERT_EQ(track.candidates().size(), 1u);
  EXPECT_EQ(track.lastCandidate().text(), "A123BC77");
  EXPECT_EQ(track.thumbnail().data, plate.thumbnail.data);
}

TEST(PlateTrackTest, MostlyInverseRoundsTheTenthHalfAwayFromZero) {
  struct Case {
    int observations;
    int inverse;
    bool expected;
  };
  // The inverse count must exceed a tenth of the observations, rounded. For 15 that is 1.5,
  // rounded to 2, so 2 is not enough and 3 is. For 1 it is 0.1, rounded to 0, so a single inverse
  // observation decides.
  const Case cases[] = {{10, 1, false}, {10, 2, true}, {15, 2, false}, {15, 3, true}, {1, 0, false}, {1, 1, true}};
  for (const Case& c : cases) {
    PlateTrack track;
    for (int i = 0; i < c.observations; ++i) {
      PlateCandidate candidate;
      candidate.inverse = i < c.inverse;
      track.addCandidate(candidate, cv::Mat());
    }
    EXPECT_EQ(track.isMostlyInverse(), c.expected) << c.observations << " / " << c.inverse;
  }
}

TEST(PlateTrackTest, StaleAfterElevenMissedFramesAndLengthLimit) {
  PlateTrack track = makeTrack({makePlate("A123BC77", {100, 100})});
  track.lastCandidate().missedFrames = 10;
  EXPECT_FALSE(track.isStale());
  track.lastCandidate().missedFrames = 11;
  EXPECT_TRUE(track.isStale());

  PlateTrack three = makeTrack({makePlate("A", {0, 0}), makePlate("A", {0, 0}), makePlate("A", {0, 0})});
  // The limit is strict: three candidates are not more than three.
  EXPECT_FALSE(three.hasMoreCandidatesThan(3));
  three.addCandidate(PlateCandidate(), cv::Mat());
  EXPECT_TRUE(three.hasMoreCandidatesThan(3));
}

TEST(PlateTrackMatchTest, BestRecentCandidateLooksAtLastThree) {
  // AAAAA has the highest confidence but is fourth from the end, so it is not considered. The
  // texts below are therefore compared with CCCCC.
  const PlateTrack track = makeTrack({makePlate("AAAAA", {0, 0}, 0.99f), makePlate("BBBBB", {0, 0}, 0.5f),
                                      makePlate("CCCCC", {0, 0}, 0.8f), makePlate("DDDDD", {0, 0}, 0.8f)});
  EXPECT_EQ(track.bestRecentCandidate(), 2);  // the older of equal confidences
  // Share of matching characters: CCCCD agrees in 4 of 5, and C in 1 of 5, since the longer text
  // sets the divisor.
  EXPECT_FLOAT_EQ(track.textSimilarity(makePlate("CCCCD", {0, 0})), 0.8f);
  EXPECT_FLOAT_EQ(track.textSimilarity(makePlate("C", {0, 0})), 0.2f);
  EXPECT_FLOAT_EQ(track.textSimilarity(makePlate("XYZ", {0, 0})), 0.0f);
  // The lower of the two confidences, 0.8 in the track and 0.6 in the new plate.
  EXPECT_FLOAT_EQ(track.confidenceFloor(makePlate("CCCCC", {0, 0}, 0.6f)), 0.6f);
}

TEST(PlateTrackMatchTest, SizeScaleAndAppearance) {
  PlateTrack track = makeTrack({makePlate("A123BC77", {500, 500}, 0.9f, 120, 50)});
  // The diagonal of a 120 x 50 plate is 130, and scale is measured against a diagonal of 60.
  EXPECT_FLOAT_EQ(track.plateScale(), 130.0f / 60.0f);
  EXPECT_FLOAT_EQ(track.sizeSimilarity(makePlate("X", {0, 0}, 0.9f, 120, 50)), 1.0f);
  EXPECT_FLOAT_EQ(track.sizeSimilarity(makePlate("X", {0, 0}, 0.9f, 60, 25)), 0.0f);

  cv::Mat mine(15, 80, CV_8UC1, cv::Scalar(100));
  // makePlate leaves the thumbnail empty, so the last candidate is added again with one to compare
  // against.
  track.addCandidate(track.copyLastCandidate(), mine);
  EXPECT_FLOAT_EQ(track.appearanceSimilarity(mine.clone()), 1.0f);
  // 1200 pixels differing by 10 sum to 12000, which is taken off as a share of 100000. The next
  // case sums to 186000 and stops at 0 instead of going negative.
  EXPECT_NEAR(track.appearanceSimilarity(cv::Mat(15, 80, CV_8UC1, cv::Scalar(110))), 1.0f - 12000.0f / 100000.0f, 1e-6);
  EXPECT_FLOAT_EQ(track.appearanceSimilarity(cv::Mat(15, 80, CV_8UC1, cv::Scalar(255))), 0.0f);
}

TEST(PlateTrackMatchTest, EqualTextScoresOne) {
  const PlateTrack track = makeTrack({makePlate("A123BC77", {100, 100})});
  // The plates are over 1300 pixels apart, so equal text outweighs distance.
  EXPECT_EQ(track.matchScore(makePlate("A123BC77", {1800, 900}), {}), 1.0f);
}

TEST(PlateTrackMatchTest, StandingPlateScoresByDistance) {
  PlateTrack track = makeTrack({makePlate("A123BC77", {500, 500})});
  track.lastCandidate().missedFrames = 1;
  // k = diagonal / 60, radius (0 * 300 + 50) * (1 / 3 + 1) * k.
  const float k = std::sqrt(100.0f * 100.0f + 20.0f * 20.0f) / 60.0f;
  // With these numbers k is about 1.70 and r about 113.3, so a plate 20 pixels away scores about
  // 0.82. The texts below differ in one character to keep the equal-text result out of the way.
  const float r = 50.0f * (1.0f / 3.0f + 1.0f) * k;
  EXPECT_NEAR(track.matchScore(makePlate("A123BC78", {520, 500}), {}), (r - 20.0f) / r, 1e-5);
  EXPECT_EQ(track.matchScore(makePlate("A123BC78", {500 + r + 1, 500}), {}), 0.0f);

  // A search area that leaves the plate out vetoes it.
  const std::vector<cv::Point2f> elsewhere = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(track.matchScore(makePlate("A123BC78", {520, 500}), elsewhere), 0.0f);
  const std::vector<cv::Point2f> around = {{400, 400}, {600, 400}, {600, 600}, {400, 600}};
  EXPECT_NEAR(track.matchScore(makePlate("A123BC78", {520, 500}), around), (r - 20.0f) / r, 1e-5);
}

TEST(PlateTrackMatchTest, ConfidentDisagreementAndUnlikeSizesNeverMatch) {
  const PlateTrack track = makeTrack({makePlate("A123BC77", {500, 500}, 0.99f)});
  // Both confident, texts far apart.
  EXPECT_EQ(track.matchScore(makePlate("X987YZ11", {505, 500}, 0.99f), {}), 0.0f);
  // A plate of a third the size with a different text.
  EXPECT_EQ(track.matchScore(makePlate("X987YZ11", {505, 500}, 0.5f, 33, 7), {}), 0.0f);
  // Same size, unsure reading: matched by geometry alone.
  EXPECT_GT(track.matchScore(makePlate("X987YZ11", {505, 500}, 0.5f), {}), 0.0f);
}

TEST(PlateTrackMatchTest, MovingPlateScoresInsideItsCorridor) {
  // A plate moving right by 60 px per frame.
  std::vector<RecognizedPlate> path;
  path.reserve(4);
  // Centres at x = 200, 260, 320 and 380, so the next one is expected at 440.
  for (int i = 0; i < 4; ++i) path.push_back(makePlate("A123BC77", {200.0f + 60.0f * i, 500}));
  PlateTrack track = makeTrack(path);
  // makeTrack leaves the last observation without a missed frame, so it is set here.
  track.lastCandidate().missedFrames = 1;

  const float ahead = track.matchScore(makePlate("A123BC78", {440, 500}), {});
  EXPECT_GT(ahead, 0.9f);  // on the line of travel
  const float aside = track.matchScore(makePlate("A123BC78", {440, 530}), {});
  EXPECT_GT(aside, 0.0f);
  EXPECT_LT(aside, ahead);
  EXPECT_EQ(track.matchScore(makePlate("A123BC78", {100, 500}), {}), 0.0f);  // behind
  EXPECT_EQ(track.matchScore(makePlate("A123BC78", {440, 700}), {}), 0.0f);  // off the corridor

  // A search area that leaves the plate out halves the score.
  const std::vector<cv::Point2f> elsewhere = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // For a moving plate the area is a penalty; for the standing plate above it gave 0.
  EXPECT_FLOAT_EQ(track.matchScore(makePlate("A123BC78", {440, 500}), elsewhere), ahead / 2.0f);
}

TEST(PlateTrackMatchTest, NearIdenticalThumbnailOverridesGeometry) {
  cv::Mat look(15, 80, CV_8UC1, cv::Scalar(100));
  RecognizedPlate first = makePlate("A123BC77", {500, 500});
  first.thumbnail = look;
  const PlateTrack track = makeTrack({first});
  // Far outside the radius of a standing plate, so geometry alone would give 0 and the score must
  // come from the thumbnail.
  RecognizedPlate far = makePlate("A123BC78", {1500, 900});
  far.thumbnail = look.clone();
  EXPECT_FLOAT_EQ(track.matchScore(far, {}), 1.0f);
  far.thumbnail = cv::Mat(15, 80, CV_8UC1, cv::Scalar(110));  // h = 0.88
  EXPECT_NEAR(track.matchScore(far, {}), 0.88f, 1e-5);
}

TEST(PlateTrackMatchTest, PlatesWithoutSizeGiveFiniteScores) {
  // The search radius grows with the plate's diagonal, so it is zero here. Dividing by it at zero
  // distance would give a NaN, which the caller could not rank.
  const PlateTrack track = makeTrack({makePlate("A123BC77", {500, 500}, 0.9f, 0, 0)});
  const float score = track.matchScore(makePlate("A123BC78", {500, 500}, 0.9f, 0, 0), {});
  EXPECT_TRUE(std::isfinite(score));
  EXPECT_EQ(score, 0.0f);
}

}  // namespace
}  // namespace ZorvanNumbers
