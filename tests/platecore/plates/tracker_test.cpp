/*
 * Checks how plate readings from successive frames are joined into tracks and how tracks end. For
 * each frame update() pairs plates with open tracks, first by equal text and then by a score that
 * weighs text and position, and opens tracks for plates left over. finalizeStaleTracks() then
 * closes tracks unseen for too long or grown too long. Accepted results wait for
 * takeFinishedTracks(), refused tracks wait for getMovedTracks(), and closed tracks feed the
 * motion map. Recent texts are shared between tracks, so the order of closing decides which of two
 * equal plates is reported.
 */
#include "plates/tracker.h"

#include <gtest/gtest.h>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;

// Gives each test a fresh tracker for a 1920 x 1080 frame. With a candidate limit of 0, tracks are
// not closed for their length.
class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : tracker({PlateCountry::RU}, 0) { tracker.setFrameSize({1920, 1080}); }

  // Plays one frame in the order the tracker needs: label the plates, update, then close stale
  // tracks. An empty list is a frame in which each open track misses once.
  void frame(const std::vector<RecognizedPlate>& plates) {
    ++label;
    std::vector<RecognizedPlate> labelled = plates;
    for (RecognizedPlate& p : labelled) p.frameLabel = label;
    tracker.update(labelled, cv::Mat());
    tracker.finalizeStaleTracks();
  }
  void emptyFrames(int n) {
    for (int i = 0; i < n; ++i) frame({});
  }
  size_t observations(size_t track) const { return tracker.activeTracks()[track].candidates().size(); }
  std::string newestText(size_t track) const { return tracker.activeTracks()[track].lastCandidate().text(); }

  Tracker tracker;
  uint64_t label = 0;
};

TEST_F(TrackerTest, OpensTracksForTextsOfFourOrMoreCharacters) {
  frame({makePlate("A123BC77", {300, 300}), makePlate("B12", {900, 300}), makePlate("C123", {1500, 300})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  EXPECT_EQ(newestText(0), "A123BC77");
  EXPECT_EQ(newestText(1), "C123");
  // Tracks are opened in the order of the plates, with rising ids; B12 has three characters and
  // opens none.
  EXPECT_LT(tracker.activeTracks()[0].id(), tracker.activeTracks()[1].id());
}

TEST_F(TrackerTest, EqualTextJoinsWhereverThePlateIs) {
  frame({makePlate("A123BC77", {300, 300}), makePlate("X555YZ99", {1500, 800})});
  // The plates have swapped places, so pairing by position would join each to the wrong track.
  frame({makePlate("X555YZ99", {300, 310}), makePlate("A123BC77", {1500, 790})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  EXPECT_EQ(observations(0), 2u);
  EXPECT_EQ(observations(1), 2u);
  EXPECT_EQ(tracker.activeTracks()[0].lastCandidate().cornersCenter(), cv::Point2f(1500, 790));
}

TEST_F(TrackerTest, TextPairedTracksSkipTheScorePass) {
  frame({makePlate("A123BC77", {300, 300}), makePlate("A123BC77", {1500, 300})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);

  // The earlier track takes the equal plate; the later one, paired in the text
  // pass too, gets nothing, not even the plate right next to it.
  frame({makePlate("A123BC77", {300, 300}), makePlate("A123BC78", {1502, 300})});
  ASSERT_EQ(tracker.activeTracks().size(), 3u);
  EXPECT_EQ(observations(0), 2u);
  EXPECT_EQ(observations(1), 1u);
  EXPECT_EQ(newestText(2), "A123BC78");
}

TEST_F(TrackerTest, SecondPlateOfTheSameTextOpensATrack) {
  frame({makePlate("A123BC77", {300, 300})});
  frame({makePlate("A123BC77", {300, 305}), makePlate("A123BC77", {1500, 800})});
  // A track takes at most one plate per frame, so the second equal plate has to start its own.
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  EXPECT_EQ(observations(0), 2u);
  EXPECT_EQ(tracker.activeTracks()[0].lastCandidate().cornersCenter(), cv::Point2f(300, 305));
}

TEST_F(TrackerTest, ShortTextsMatchOnlyInTheScorePass) {
  frame({makePlate("A123", {300, 300}), makePlate("B456", {1500, 300})});
  // An equal 4-character text scores 1 wherever it is; another short text
  // joins only nearby; a text of 3 characters never opens a track.
  frame({makePlate("A123", {900, 900}), makePlate("B457", {1505, 300}), makePlate("C78", {100, 1000})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  EXPECT_EQ(observations(0), 2u);
  EXPECT_EQ(observations(1), 2u);
  EXPECT_EQ(newestText(1), "B457");

  frame({makePlate("A124", {1800, 100})});  // unlike and far: a new track
  EXPECT_EQ(tracker.activeTracks().size(), 3u);
}

TEST_F(TrackerTest, GeometryAssociatesMisreadsGreedily) {
  frame({makePlate("A123BC77", {500, 500}), makePlate("K456MX99", {620, 500})});
  // Each plate lies within reach of both tracks; the closest pairs win.
  frame({makePlate("A128BC71", {610, 500}), makePlate("K486MX90", {505, 500})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  EXPECT_EQ(newestText(0), "K486MX90");
  EXPECT_EQ(newestText(1), "A128BC71");
}

TEST_F(TrackerTest, ClosesAfterElevenMissedFrames) {
  frame({makePlate("A123BC77", {500, 500})});
  frame({makePlate("A123BC77", {500, 510})});
  emptyFrames(10);
  ASSERT_EQ(tracker.activeTracks().size(), 1u);
  // The misses are counted on the newest reading. 10 are still tolerated and the next one closes
  // the track.
  EXPECT_EQ(tracker.activeTracks()[0].lastCandidate().missedFrames, 10);
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());

  emptyFrames(1);
  EXPECT_TRUE(tracker.activeTracks().empty());
  const std::vector<TrackResult> finished = tracker.takeFinishedTracks();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].fullText(), "A123BC77");
  EXPECT_EQ(finished[0].plates().size(), 2u);
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());  // taken once
}

TEST_F(TrackerTest, ClosesAtTheCandidateLimit) {
  Tracker limited({PlateCountry::RU}, 50);
  limited.setFrameSize({1920, 1080});
  for (int i = 0; i < 51; ++i) {
    limited.update({makePlate("A123BC77", {500, 500})}, cv::Mat());
    // The last round leaves out the closing step, so that the track can be seen with 51 readings,
    // one over the limit of 50.
    if (i < 50) {
      limited.finalizeStaleTracks();
      ASSERT_EQ(limited.activeTracks().size(), 1u) << i;
    }
  }
  ASSERT_EQ(limited.activeTracks()[0].candidates().size(), 51u);
  limited.finalizeStaleTracks();
  EXPECT_TRUE(limited.activeTracks().empty());
  EXPECT_EQ(limited.takeFinishedTracks().size(), 1u);
}

TEST_F(TrackerTest, DuplicateFramesLengthenWithoutAgeing) {
  frame({makePlate("A123BC77", {500, 500})});
  emptyFrames(2);
  // Adds a copy of the newest reading to each open track under a new label and index. The miss
  // count stays at 2, so repeated frames bring a track no closer to its end.
  tracker.repeatLastCandidates(77, 7);
  tracker.repeatLastCandidates(78, 8);
  ASSERT_EQ(observations(0), 3u);
  const PlateCandidate& newest = tracker.activeTracks()[0].lastCandidate();
  EXPECT_EQ(newest.frameLabel, 78u);
  EXPECT_EQ(newest.frameIndex, 8u);
  EXPECT_EQ(newest.missedFrames, 2);
  EXPECT_EQ(newest.text(), "A123BC77");
}

TEST_F(TrackerTest, FinalizeAllRefusesDuplicatesAndEmptiesTheTracker) {
  for (int i = 0; i < 3; ++i) frame({makePlate("K999MX99", {500.0f, 500.0f + 5.0f * i})});
  emptyFrames(11);  // finished, not yet taken
  frame({makePlate("A123BC77", {300, 300}), makePlate("A123BC77", {1500, 300})});
  frame({makePlate("A123BC77", {300, 305}), makePlate("A123BC77", {1500, 305})});
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  // (500, 500) falls into row 10, column 10 of the motion map. It must hold something here, or the
  // check for an empty cell below would prove nothing.
  ASSERT_FALSE(tracker.motionMap().cell(10, 10).empty());

  // Results that were finished but not yet taken come first, followed by those of the tracks still
  // open.
  const std::vector<TrackResult> results = tracker.finalizeAllTracks();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].fullText(), "K999MX99");
  EXPECT_EQ(results[1].fullText(), "A123BC77");
  // The first A123BC77 put its text among the recent ones, so the second is refused as a
  // duplicate.
  EXPECT_EQ(tracker.rejectedTracks().size(), 1u);  // the second A123BC77
  EXPECT_TRUE(tracker.activeTracks().empty());
  // Texts and learned steps are forgotten, while the grid of the map stays built for the same
  // frame size.
  EXPECT_TRUE(tracker.recentTexts().empty());
  EXPECT_TRUE(tracker.motionMap().cell(10, 10).empty());
  EXPECT_TRUE(tracker.motionMap().initialised());
  EXPECT_TRUE(tracker.takeFinishedTracks().empty());
}

TEST_F(TrackerTest, FinishedTracksTeachTheMotionMap) {
  for (int i = 0; i < 5; ++i) frame({makePlate("A123BC77", {480.0f, 500.0f + 20.0f * i})});
  // Open tracks teach nothing; the steps arrive when the track closes.
  EXPECT_TRUE(tracker.motionMap().cell(10, 10).empty());
  emptyFrames(11);
  ASSERT_EQ(tracker.takeFinishedTracks().size(), 1u);
  // Centre (480, 500..580) is cell column 10, rows 10 to 11; one missed frame per step.
  ASSERT_FALSE(tracker.motionMap().cell(10, 10).empty());
  // Steps are stored per frame: 20 px divided by 1 + 1 missed frame is 10.
  EXPECT_EQ(tracker.motionMap().cell(10, 10).front(), cv::Point(0, 10));
}

TEST_F(TrackerTest, RejectedTracksWaitForMovedTrackQueries) {
  frame({makePlate("A123BC77", {500, 500})});  // one reading: too short
  frame({makePlate("B1234", {1500, 100}, 0.9f, 100, 20)});
  // Five steps of 60 px make 300 px of travel with six readings.
  for (int i = 1; i < 6; ++i) frame({makePlate("B1234", {1500, 100.0f + 60.0f * i}, 0.9f, 100, 20)});
  emptyFrames(11);
  EXPECT_EQ(tracker.takeFinishedTracks().size(), 0u);
  ASSERT_EQ(tracker.rejectedTracks().size(), 2u);  // too few readings; bad Russian layout

  // Six readings, 100 px of width and 300 px of travel pass. The track with a single reading does
  // not, and the query drops it too, so a second query could not find it.
  const std::vector<TrackResult> moved = tracker.getMovedTracks(3, 50, 100);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].fullText(), "");
  EXPECT_EQ(moved[0].plates().size(), 6u);
  EXPECT_TRUE(tracker.rejectedTracks().empty());
}

TEST_F(TrackerTest, RejectedTracksAreForgottenAfterAHundredTakes) {
  frame({makePlate("A123BC77", {500, 500})});
  emptyFrames(11);
  ASSERT_EQ(tracker.rejectedTracks().size(), 1u);
  // The age of refused tracks counts in calls of takeFinishedTracks(): they survive 100 and go
  // with the next.
  for (int i = 0; i < 100; ++i) tracker.takeFinishedTracks();
  EXPECT_EQ(tracker.rejectedTracks().size(), 1u);
  tracker.takeFinishedTracks();
  EXPECT_TRUE(tracker.rejectedTracks().empty());
}

TEST_F(TrackerTest, ReportsOpenTracksTrajectoriesAndRegions) {
  // B1 is too short to open a track.
  frame({makePlate("A123BC77", {500, 500}), makePlate("B1", {900, 900})});
  frame({makePlate("A123BC77", {500.7f, 505}), makePlate("X987YZ11", {1500, 200})});
  frame({makePlate("A123BC77", {500.7f, 505})});

  const std::vector<UnfinalizedTrack> open = tracker.getUnfinalizedTracks(1, true);
  ASSERT_EQ(open.size(), 1u);  // the other has a single reading
  EXPECT_EQ(open[0].fullText(), "A123BC77");

  const auto trajectories = tracker.getActiveTrajectories();
  ASSERT_EQ(trajectories.size(), 1u);
  // The corner is (500.7 - 50, 505 - 10) = (450.7, 495). It belongs to a later reading, as the
  // first one had its corner at y 490.
  EXPECT_EQ(trajectories[0][0], cv::Point(450, 495));  // truncated toward zero

  std::vector<cv::Rect> regions = {cv::Rect(0, 0, 10, 10), cv::Rect(500, 500, 10, 10)};
  tracker.addTrackRegions(regions, cv::Size(1920, 1080));
  // The plate box (435, 488, 131, 35) grown by 166 on each axis swallows the region inside it.
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0], cv::Rect(0, 0, 10, 10));
  // Half of the 166 goes to each side: 435 - 83 = 352 and 488 - 83 = 405, with a size of 297 x
  // 201.
  EXPECT_EQ(regions[1], cv::Rect(352, 405, 297, 201));
  // A track with one reading gets a region as well.
  EXPECT_EQ(regions[2], cv::Rect(1352, 100, 297, 201));

  // Regions are clipped to the frame.
  std::vector<cv::Rect> small;
  tracker.addTrackRegions(small, cv::Size(500, 450));
  ASSERT_EQ(small.size(), 2u);
  // Cut at the frame edge: 500 - 352 = 148 wide and 450 - 405 = 45 high.
  EXPECT_EQ(small[0], cv::Rect(352, 405, 148, 45));
  EXPECT_EQ(small[1], cv::Rect());  // nothing left, still listed
}

}  // namespace
}  // namespace ZorvanNumbers
