/*
 * Drives the sample saver through its life cycle with tiny synthetic frames and hand-made plate
 * observations. Frames enter by saveFrame, candidates and regions are filed under the frame's
 * label, and a finished track then links and confirms the matching records. Once a frame is old
 * enough, its regions and records are classified and sent to a destination, which the fixture
 * captures in memory through a sink. Several tests write straight into the saver's records or
 * recent tracks, so that one rule can be checked without playing out a whole track.
 */
#include "diagnostics/dataset_sample_saver.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace ZorvanNumbers;

namespace {

// Makes an observation whose corners are those of the rectangle, in the order top left, top right,
// bottom right, bottom left. The text is derived from the raw text by leaving out each '@', so
// "@@1" gives "1".
PlateObservation observation(std::uint64_t label, const cv::Rect& rect, const std::string& rawText,
                             std::vector<float> scores) {
  PlateObservation o;
  o.frameLabel = label;
  o.plateRect = rect;
  const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
  const float r = static_cast<float>(rect.x + rect.width), b = static_cast<float>(rect.y + rect.height);
  o.corners = {{x, y}, {r, y}, {r, b}, {x, b}};
  o.charScores = std::move(scores);
  o.rawText = rawText;
  for (char c : rawText) {
    if (c != '@') o.text += c;
  }
  return o;
}

// A reading whose corners centre on (cx, cy).
PlateResult reading(std::uint64_t label, int cx, int cy, int w = 40, int h = 10) {
  // Halves are integer divisions, so an odd width or height would make the corners one pixel
  // smaller than the rectangle. With the default 40 x 10, centre (120, 105) gives x 100 to 140 and
  // y 100 to 110, the same area as cv::Rect(100, 100, 40, 10).
  const std::vector<ZNPoint> points{
      {cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
  return PlateResult(label, "", ZNRect{cx - w / 2, cy - h / 2, w, h}, points, false, 1.0f, 1.0f);
}

// Passes the same text for both of the leading text arguments, so tests need not care which of
// them the saver compares.
TrackResult track(std::int32_t id, const std::vector<PlateResult>& plates, const std::string& text) {
  return TrackResult(id, plates, 0, text, text, "", 1.0f, 1.0f, VehicleDirection::UNDEFINED, PlateCountry::RU, false,
                     RussianNumberType{0});
}

// Saves frames 1..n and files one observation in each of the given frames.
struct Fixture {
  DatasetSampleSaver saver;
  std::vector<std::pair<std::string, SampleRecord>> sorted;
  Fixture() {
    // The sink captures this, so a fixture must stay where it was built; a copy would still append
    // to the first object's list.
    saver.setDestinationSink([this](const std::string& d, const SampleRecord& r) { sorted.emplace_back(d, r); });
  }
  // Both ends are included. The tests rely on labels rising by one, since the saver's windows are
  // counted in saved frames.
  void saveFrames(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t label = from; label <= to; ++label) saver.saveFrame(cv::Mat(2, 2, CV_8UC1), label);
  }
  // Gives a reference into the saver, so a test can set a score, category or track id directly.
  // The candidate must have been filed before, otherwise at() throws.
  SampleRecord& record(std::uint64_t label, std::size_t i = 0) { return saver.samples()[label].at(i); }
};

TEST(DatasetSampleSaver, ScoresCandidatesByTextShapeAndCharacterScores) {
  EXPECT_FLOAT_EQ(DatasetSampleSaver::sampleScore(std::vector<float>(8, 1.0f), "ABC12345"), 1.0f);
  EXPECT_FLOAT_EQ(DatasetSampleSaver::sampleScore({}, "ABC12345"), 0.925f);
  EXPECT_NEAR(DatasetSampleSaver::sampleScore({0.8f}, "@@1"), 0.307f, 0.001f);
  EXPECT_FLOAT_EQ(DatasetSampleSaver::sampleScore({}, ""), 0.5f * (0.3f * (0.775f * 0.6f)));
}

// The flag decides two things: with true the record starts as unknown and the regions stay, with
// false it is filed as a test sample and one equal region goes. Two equal regions are added so
// that removing one can be told from removing both.
TEST(DatasetSampleSaver, FilesCandidatesAndRemovesTheFirstEqualRegion) {
  Fixture f;
  const cv::Rect plate(10, 10, 40, 10);
  f.saver.addRegion(plate, 5);
  f.saver.addRegion(plate, 5);
  f.saver.savePlateCandidate(observation(5, plate, "A123BC", {0.9f}), true);
  EXPECT_EQ(f.saver.regions().at(5).size(), 2u) << "the first candidate of a frame leaves the regions alone";
  f.saver.savePlateCandidate(observation(5, plate, "A123BC", {0.9f}), false);
  EXPECT_EQ(f.saver.regions().at(5).size(), 1u);
  EXPECT_EQ(f.record(5, 0).category, kSampleUnknown);
  EXPECT_EQ(f.record(5, 1).category, kSampleTest);
  EXPECT_EQ(f.record(5, 1).trackId, -1);
  EXPECT_EQ(f.record(5, 1).cornerBox, cv::boundingRect(observation(5, plate, "", {}).corners));
}

// Two windows are at work. Frame 101 pushes label 1 out of the 100 kept images, which sorts it;
// its records, regions and label stay until 111 labels have been saved and the limit of 110 drops
// the oldest.
TEST(DatasetSampleSaver, SortsAFrameAfterAHundredNewerOnesAndForgetsItTenLater) {
  Fixture f;
  f.saveFrames(1, 100);
  f.saver.savePlateCandidate(observation(1, cv::Rect(10, 10, 40, 10), "A123BC", {0.5f}), false);
  f.saver.addRegion(cv::Rect(200, 200, 30, 10), 1);
  EXPECT_TRUE(f.sorted.empty());
  f.saveFrames(101, 101);
  EXPECT_EQ(f.saver.frames().size(), 100u);
  ASSERT_EQ(f.sorted.size(), 2u);
  // Regions are delivered before records. No output directory is set here, so the destinations
  // start at the slash.
  EXPECT_EQ(f.sorted[0].first, "/neg/negative_all");
  EXPECT_EQ(f.sorted[1].first, "/neg/fp_test");
  f.saveFrames(102, 110);
  EXPECT_EQ(f.saver.samples().count(1), 1u);
  f.saveFrames(111, 111);
  EXPECT_EQ(f.saver.samples().count(1), 0u);
  EXPECT_EQ(f.saver.regions().count(1), 0u);
  EXPECT_EQ(f.saver.frameLabels().size(), 110u);
  EXPECT_EQ(f.saver.frameLabels().front(), 2u);
}

// Four frames show the same plate, each record differing in one condition: clearly sufficient
// score, score just at the limit, different text, and filed as a test sample. The track must link
// the first three and confirm only the first two.
TEST(DatasetSampleSaver, ConfirmsOverlappingRecordsWithTheTracksText) {
  Fixture f;
  const cv::Rect plate(100, 100, 40, 10);
  const std::vector<PlateResult> four{reading(1, 120, 105), reading(2, 120, 105), reading(3, 120, 105),
                                      reading(4, 120, 105)};
  f.saver.savePlateCandidate(observation(1, plate, "A0B1", {}), true);
  f.record(1).score = 0.6f;
  f.saver.savePlateCandidate(observation(2, plate, "A0B1", {}), true);
  f.record(2).score = 0.55f;
  f.saver.savePlateCandidate(observation(3, plate, "A0B2", {}), true);
  f.record(3).score = 0.9f;
  f.saver.savePlateCandidate(observation(4, plate, "A0B1", {}), false);
  TrackObservations observations{7, {}};
  for (std::uint64_t label = 1; label <= 4; ++label) {
    observations.observations.push_back(observation(label, plate, "A0B1", {}));
  }
  // Makes the third observation agree with its own record but not with the text of the track, so
  // the record is linked without being confirmed.
  observations.observations[2].text = "A0B2";

  // The first call has only three of the four readings, so it must leave the records as they are
  // although everything else would match.
  f.saver.saveTrack(track(7, {four.begin(), four.begin() + 3}, "AOB1"), observations);
  EXPECT_EQ(f.record(1).trackId, -1) << "a track of three readings is only kept";
  EXPECT_EQ(f.saver.recentTracks().size(), 1u);

  f.saver.saveTrack(track(7, four, "AOB1"), observations);
  EXPECT_EQ(f.record(1).category, kSampleTrack) << "O and 0 count as equal";
  EXPECT_EQ(f.record(2).category, kSampleTrack) << "0.55f lies above 0.55";
  EXPECT_EQ(f.record(3).category, kSampleUnknown);
  EXPECT_EQ(f.record(3).trackId, 7);
  EXPECT_EQ(f.record(4).category, kSampleTest);
  EXPECT_EQ(f.record(4).trackId, -1);
}

// Neither tracks nor other records exist, so the score alone decides. The cases bracket the
// limits: 0.93 is still good and 0.92 is not, while 0.7 counts as seen once and 0.75 does not.
TEST(DatasetSampleSaver, ClassifiesByScoreWhenNothingIsNear) {
  struct Case {
    float score;
    std::int32_t category;
  };
  const Case cases[] = {{0.99f, kSampleGoodRecognition},
                        {0.93f, kSampleGoodRecognition},
                        {0.92f, kSampleUnknown},
                        {0.7f, kSampleOnce},
                        {0.4f, kSampleOnce},
                        {0.75f, kSampleUnknown}};
  for (const Case& c : cases) {
    Fixture f;
    // Frame 10 needs saved frames on both sides, so that the lack of neighbours comes from missing
    // records and not from missing frames.
    f.saveFrames(1, 20);
    SampleRecord record;
    record.frameLabel = 10;
    record.plateRect = cv::Rect(100, 100, 40, 10);
    record.score = c.score;
    EXPECT_EQ(f.saver.classifySample(record), c.category) << c.score;
    record.trackId = 5;
    EXPECT_EQ(f.saver.classifySample(record), kSampleUnknown) << "a linked record keeps its category";
  }
}

// The candidate ends at y 80, 20 pixels above the confirmed plate that starts at y 100. Its score
// of 0.99 would make it a good recognition on its own, so the result also shows that nearness to a
// tracked plate is decided before the score.
TEST(DatasetSampleSaver, AnObservationBesideAConfirmedPlateIsNegative) {
  Fixture f;
  f.saveFrames(1, 20);
  f.saver.savePlateCandidate(observation(10, cv::Rect(100, 100, 40, 10), "A123BC", {}), true);
  f.record(10).category = kSampleTrack;
  f.record(10).trackId = 3;
  SampleRecord above;
  above.frameLabel = 10;
  above.plateRect = cv::Rect(100, 70, 40, 10);
  above.score = 0.99f;
  EXPECT_TRUE(f.saver.isBesideTrackedPlate(10, above.plateRect));
  EXPECT_EQ(f.saver.classifySample(above), kSampleNearTrack);
  EXPECT_FALSE(f.saver.isBesideTrackedPlate(10, cv::Rect(110, 102, 10, 5))) << "overlapping the plate";
  EXPECT_FALSE(f.saver.isBesideTrackedPlate(10, cv::Rect(600, 600, 40, 10))) << "far away";
  EXPECT_FALSE(f.saver.isBesideTrackedPlate(11, above.plateRect)) << "another frame";
}

// The three earlier records lie two pixels beside the asked rectangle, near enough to support it,
// and sum to 2.4. Frames after 10 have no records.
TEST(DatasetSampleSaver, NeighbourSupportBalancesTheTwoSides) {
  Fixture f;
  f.saveFrames(1, 20);
  const float scores[] = {0.7f, 0.8f, 0.9f};  // frames 7, 8, 9
  for (int i = 0; i < 3; ++i) {
    f.saver.savePlateCandidate(observation(7 + i, cv::Rect(102, 100, 40, 10), "A123BC", {}), true);
    f.record(7 + i).score = scores[i];
  }
  f.saver.savePlateCandidate(observation(10, cv::Rect(100, 100, 40, 10), "A123BC", {}), true);
  EXPECT_FLOAT_EQ(f.saver.neighbourScore(10, cv::Rect(100, 100, 40, 10)), 0.8f + 0.9f + 0.7f);
  // Track 4 now appears in frame 8 and, through a second record far to the right, in frame 10
  // itself. Frame 8 therefore loses its 0.8 and the sum falls to 1.6.
  f.record(8).trackId = 4;
  f.saver.savePlateCandidate(observation(10, cv::Rect(300, 100, 40, 10), "A123BC", {}), true);
  f.record(10, 1).trackId = 4;
  EXPECT_FLOAT_EQ(f.saver.neighbourScore(10, cv::Rect(100, 100, 40, 10)), 0.9f + 0.0f + 0.7f)
      << "a track also seen in the own frame adds nothing";
  EXPECT_FLOAT_EQ(f.saver.neighbourScore(10, cv::Rect(102, 100, 40, 10)), 0.0f + 0.0f)
      << "observations at exactly the same centre add nothing";
}

// Positions follow the line through the centres of two readings. From 100 at label 10 and 110 at
// label 20, label 30 gives centre 120, so the left edge is 120 - 20 = 100. Label 15 between 100
// and 120 gives 110, left edge 90.
TEST(DatasetSampleSaver, InterpolatesAndExtrapolatesTrackPositions) {
  const TrackResult earlier = track(1, {reading(10, 100, 50), reading(20, 110, 50)}, "A");
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(earlier, 30), cv::Rect(100, 45, 40, 10));
  const TrackResult later = track(1, {reading(10, 110, 50), reading(20, 120, 50)}, "A");
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(later, 0), cv::Rect(80, 45, 40, 10));
  const TrackResult around = track(1, {reading(10, 100, 50), reading(20, 120, 50)}, "A");
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(around, 15), cv::Rect(90, 45, 40, 10));
  // From here on no line can be drawn: one reading, a reading with all corners at zero, or two
  // readings with the same label, where the label difference to divide by would be 0. Each must
  // give an empty rectangle.
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(track(1, {reading(10, 100, 50)}, "A"), 30), cv::Rect());
  const PlateResult noCorners(10, "", ZNRect{0, 0, 4, 4}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, false, 1, 1);
  const TrackResult zero = track(1, {noCorners, reading(20, 110, 50)}, "A");
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(zero, 30), cv::Rect());
  const TrackResult sameLabel = track(1, {reading(10, 100, 50), reading(10, 110, 50)}, "A");
  EXPECT_EQ(DatasetSampleSaver::interpolateTrackRect(sameLabel, 30), cv::Rect());
}

TEST(DatasetSampleSaver, FarExtrapolationStaysOnItsSideWithoutOverflow) {
  // Labels are the caller's: two readings one label apart, asked about a label far away.
  const int maxInt = std::numeric_limits<int>::max();
  // The centre moves 100 pixels per label, so label 100000000 would lie near 10^10, beyond the
  // range of int. The result must be limited while still lying to the right of the last reading.
  const TrackResult earlier = track(1, {reading(1, 100, 50), reading(2, 200, 50)}, "A");
  const cv::Rect right = DatasetSampleSaver::interpolateTrackRect(earlier, 100000000);
  EXPECT_GT(right.x, 200);
  // Written as a subtraction because right.x + right.width could itself overflow, the very case
  // being checked.
  EXPECT_GE(maxInt - right.x, right.width);
  const TrackResult later = track(1, {reading(100000000, 100, 50), reading(100000001, 200, 50)}, "A");
  const cv::Rect left = DatasetSampleSaver::interpolateTrackRect(later, 0);
  EXPECT_LT(left.x + left.width, 100);
  EXPECT_GT(left.x, std::numeric_limits<int>::min() / 2);
}

// Centres 100 and 110 at labels 8 and 9 lead to 120 at label 10, which is exactly the rectangle
// asked about. Being on the path is not enough by itself: at 0.6 the record counts as missed, at
// 0.45 it stays unknown.
TEST(DatasetSampleSaver, AnObservationOnARecentTracksPathWasMissedByIt) {
  Fixture f;
  f.saveFrames(1, 20);
  f.saver.savePlateCandidate(observation(9, cv::Rect(100, 45, 40, 10), "A123BC", {}), true);
  f.record(9).trackId = 2;
  f.saver.recentTracks().push_back(track(2, {reading(8, 100, 50), reading(9, 110, 50)}, "A123BC"));
  SampleRecord missed;
  missed.frameLabel = 10;
  missed.plateRect = cv::Rect(100, 45, 40, 10);
  missed.score = 0.6f;
  EXPECT_TRUE(f.saver.isOnTrackPath(10, missed.plateRect));
  EXPECT_EQ(f.saver.classifySample(missed), kSampleMissedInTrack);
  missed.score = 0.45f;
  EXPECT_EQ(f.saver.classifySample(missed), kSampleUnknown);
  EXPECT_FALSE(f.saver.isOnTrackPath(10, cv::Rect(100, 45, 0, 10))) << "a rectangle without area";
  EXPECT_FALSE(f.saver.isOnTrackPath(99, missed.plateRect)) << "a label never saved";
}

// Saving label 111 drops label 1, and a reading at 1 is not older than that. Label 112 drops 2, so
// track 1 goes. A track without readings has no age to judge and can leave only through the limit
// on the count.
TEST(DatasetSampleSaver, TrimsTracksByAgeAndCountButKeepsTracksWithoutReadings) {
  Fixture f;
  f.saver.recentTracks().push_back(TrackResult());
  f.saver.recentTracks().push_back(track(1, {reading(1, 100, 50)}, "A"));
  f.saver.recentTracks().push_back(track(2, {reading(300, 100, 50)}, "B"));
  f.saveFrames(1, 111);
  EXPECT_EQ(f.saver.recentTracks().size(), 3u) << "the first label dropped is 1, and no reading lies below it";
  f.saveFrames(112, 112);
  ASSERT_EQ(f.saver.recentTracks().size(), 2u);
  EXPECT_TRUE(f.saver.recentTracks()[0].plates().empty());
  EXPECT_EQ(f.saver.recentTracks()[1].trackId(), 2);
  // Raises the list to 42 tracks, none of them too old, so only the limit of 30 can shorten it.
  // The last one added, 10 + 39 = 49, must survive.
  for (int i = 0; i < 40; ++i) f.saver.recentTracks().push_back(track(10 + i, {reading(300, 100, 50)}, "C"));
  f.saveFrames(113, 113);
  ASSERT_EQ(f.saver.recentTracks().size(), 30u);
  EXPECT_EQ(f.saver.recentTracks().back().trackId(), 49);
}

TEST(DatasetSampleSaver, SortsEveryCategoryIntoItsFolder) {
  const char* folders[] = {"unknown",           "pos/sp_good_recognition", "pos/sp_track", "pos/sp_missed_in_track",
                           "neg/fp_near_track", "neg/fp_low_quality",      "neg/fp_once",  "neg/fp_test"};
  // The category is used as an index into the folder list; values outside 0 to 7 fall back to
  // "unknown".
  for (int c = 0; c < 8; ++c) EXPECT_STREQ(sampleCategoryFolder(c), folders[c]);
  EXPECT_STREQ(sampleCategoryFolder(8), "unknown");
  EXPECT_STREQ(sampleCategoryFolder(-1), "unknown");

  Fixture f;
  f.saver.setOutputDirectory("/data/set");
  // Setting the directory to the saver's own value must leave it unchanged, even if the getter
  // hands out a reference to the stored string.
  f.saver.setOutputDirectory(f.saver.outputDirectory());
  f.saveFrames(1, 20);
  f.saver.savePlateCandidate(observation(10, cv::Rect(100, 100, 40, 10), "A123BC", {}), true);
  f.record(10).category = kSampleTrack;
  f.record(10).trackId = 3;
  f.saver.addRegion(cv::Rect(100, 70, 40, 10), 10);
  f.saver.addRegion(cv::Rect(600, 600, 40, 10), 10);
  // Sorts the frame directly instead of saving a hundred more. The region 20 pixels above the
  // tracked plate goes to the near-track folder, the distant one to the general negatives, and the
  // record follows last.
  f.saver.sortFrame(10);
  ASSERT_EQ(f.sorted.size(), 3u);
  EXPECT_EQ(f.sorted[0].first, "/data/set/neg/negative_near_track");
  EXPECT_EQ(f.sorted[1].first, "/data/set/neg/negative_all");
  EXPECT_EQ(f.sorted[2].first, "/data/set/pos/sp_track");
  f.sorted.clear();
  f.saver.addRegion(cv::Rect(1, 1, 4, 4), 12);
  f.saver.sortFrame(12);
  EXPECT_TRUE(f.sorted.empty()) << "a frame without records is not sorted, regions included";
}

// Each crop is named after the prefix and its scale with six decimals. The last call lies wholly
// outside the 400 x 400 frame, where no crop can be cut and OpenCV's exception reaches the caller.
TEST(DatasetSampleSaver, CropsContextAroundThePlate) {
  const cv::Mat frame(400, 400, CV_8UC1, cv::Scalar(9));
  const auto crops = DatasetSampleSaver::sampleCrops("p", frame, cv::Rect(100, 100, 60, 20));
  ASSERT_EQ(crops.size(), 5u);
  EXPECT_EQ(crops[0].first, "p_1.000000");
  EXPECT_EQ(crops[1].first, "p_1.500000");
  EXPECT_EQ(crops[0].second.size(), cv::Size(64, 32));
  EXPECT_THROW(DatasetSampleSaver::sampleCrops("p", frame, cv::Rect(500, 500, 10, 10)), cv::Exception);
}

}  // namespace
