/*
 * Feeds small drawn images to the CPU tracking recognizer through its synchronous frame call and
 * checks which tracks open, grow and close. Pixels travel from a cv::Mat through wrap() into a
 * labelled Frame, then through zone masking, detection and reading into tracks, which come back
 * from a later frame call or from finalizeAllTracks. ScriptedRecognizer exposes counters such as
 * detectCalls, so a test can tell a skipped search from one that found nothing. Several tests
 * change pixel (0, 0) between calls, because a frame with identical pixels would be treated as a
 * repeat and not searched.
 */
#include "plates/recognizer_tracking_cpu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recognizer_test_support.h"

using namespace ZorvanNumbers;
using namespace recognizer_test;

namespace {

// The two lists stay apart so that a track closed by missing plates can be told from one still
// open when the input ended.
struct SceneRun {
  std::vector<std::pair<int, std::string>> finished;  // (frame number, text) as frame calls return them
  std::vector<std::string> atEnd;                     // texts of finalizeAllTracks
};

// Labels start at 1000 while the stored frame numbers start at 0, so a mix-up of the two shows in
// the result. Frame 46 carries label 1046.
SceneRun runSync(ScriptedRecognizer& recognizer, std::vector<cv::Mat>& frames) {
  SceneRun run;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const TrackResult& r : recognizer.processFrame(wrap(frames[i], 1000 + i))) {
      run.finished.emplace_back(static_cast<int>(i), r.fullText());
    }
  }
  for (const TrackResult& r : recognizer.finalizeAllTracks()) run.atEnd.push_back(r.fullText());
  return run;
}

}  // namespace

// A text returned in frame 19 was last seen in frame 8, since frames 9 to 19 are the eleven
// without it; in the same way frame 40 points back to frame 29.
TEST(RecognizerTrackingCPU, FollowsPlatesFrameByFrameAndFinishesThemWhenTheyAreGone) {
  ScriptedRecognizer recognizer;
  std::vector<cv::Mat> frames = scene();
  const SceneRun run = runSync(recognizer, frames);
  // A track ends in the eleventh frame without its plate.
  EXPECT_THAT(run.finished, ::testing::ElementsAre(std::make_pair(19, std::string("AB1234")),
                                                   std::make_pair(40, std::string("XY9876"))));
  // This plate has not been missing for eleven frames when the scene ends at frame 46, so its
  // track comes out only through the final call.
  EXPECT_THAT(run.atEnd, ::testing::ElementsAre("KM5551"));
  EXPECT_EQ(recognizer.frameCounter(), 47u);
  EXPECT_EQ(recognizer.lastProcessedLabel(), 1046u);
  EXPECT_FALSE(recognizer.isRunning());
  EXPECT_EQ(recognizer.framesInFlight(), 0);
}

// The second call passes the same pixels under a new label. The search count stays at 1, yet the
// open track gains a second plate carrying label 2, so a still picture does not age its tracks.
TEST(RecognizerTrackingCPU, ARepeatedFrameIsNotSearchedAndExtendsEveryOpenTrack) {
  ScriptedRecognizer recognizer;
  cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
  drawPlate(frame, cv::Rect(40, 50, 60, 16), 0);
  recognizer.processFrame(wrap(frame, 1));
  ASSERT_EQ(recognizer.detectCalls, 1);
  recognizer.processFrame(wrap(frame, 2));
  EXPECT_EQ(recognizer.detectCalls, 1);
  const std::vector<UnfinalizedTrack> open = recognizer.getUnfinalizedTracks();
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].plates().size(), 2u);
  EXPECT_EQ(open[0].plates()[1].frameLabel(), 2u);
  EXPECT_EQ(recognizer.lastProcessedLabel(), 2u);

  // With the check switched off, the same pair of identical frames is searched twice.
  ScriptedRecognizer noCheck;
  noCheck.setSkipDuplicateCheck(true);
  EXPECT_TRUE(noCheck.skipDuplicateCheck());
  noCheck.processFrame(wrap(frame, 1));
  noCheck.processFrame(wrap(frame, 2));
  EXPECT_EQ(noCheck.detectCalls, 2);
}

TEST(RecognizerTrackingCPU, ZonesMaskDetectionWhilePlatesAreReadUnmasked) {
  // The polygon covers columns 0 to 99 of a frame 200 wide, so the first plate lies inside it and
  // the second, starting at column 120, lies outside.
  const std::vector<std::vector<cv::Point>> leftHalf{{{0, 0}, {99, 0}, {99, 119}, {0, 119}}};
  ScriptedRecognizer recognizer(0, leftHalf);
  cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
  drawPlate(frame, cv::Rect(20, 50, 60, 16), 0);
  drawPlate(frame, cv::Rect(120, 50, 60, 16), 1);
  recognizer.processFrame(wrap(frame, 1));
  // One changed pixel is enough to make the second frame count as new and go through detection
  // again.
  frame.at<uchar>(0, 0) = 1;
  recognizer.processFrame(wrap(frame, 2));

  const cv::Mat mask = recognizer.roiMask();
  // Mat::at takes the row first: (60, 50) is x = 50 inside the zone, and (60, 150) is x = 150
  // outside it. The mask holds 1 and 0, not 255 and 0.
  EXPECT_EQ(mask.at<uchar>(60, 50), 1);
  EXPECT_EQ(mask.at<uchar>(60, 150), 0);
  const cv::Mat detection = recognizer.lastDetectionImage();
  EXPECT_EQ(detection.at<uchar>(55, 30), 255);
  EXPECT_EQ(detection.at<uchar>(55, 130), 0);
  EXPECT_EQ(detection.at<uchar>(10, 150), 0);
  // The image used for reading keeps the second plate and the grey background of 60 that the
  // detection image has blacked out. Masking in place would destroy both.
  const cv::Mat read = recognizer.lastReadImage();
  EXPECT_GE(read.at<uchar>(55, 130), 200);
  EXPECT_EQ(read.at<uchar>(10, 150), 60);

  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].fullText(), "AB1234");
}

TEST(RecognizerTrackingCPU, WithoutZonesTheDetectionImageIsTheGreyImage) {
  ScriptedRecognizer recognizer;
  cv::Mat frame(60, 80, CV_8UC1, cv::Scalar(60));
  recognizer.processFrame(wrap(frame, 1));
  // The comparison yields a non-zero pixel wherever the mask differs from 1, so a count of zero
  // means the whole mask is 1.
  EXPECT_EQ(cv::countNonZero(recognizer.roiMask() != 1), 0);
  EXPECT_EQ(recognizer.roiMask().size(), cv::Size(80, 60));
  // Equal data pointers prove that both images share one buffer, so no masked copy is made when
  // there are no zones.
  EXPECT_EQ(recognizer.lastDetectionImage().data, recognizer.lastReadImage().data);
}

TEST(RecognizerTrackingCPU, ColourFramesAndPaddedGreyFramesAreRead) {
  ScriptedRecognizer recognizer;
  cv::Mat grey(120, 200, CV_8UC1, cv::Scalar(60));
  drawPlate(grey, cv::Rect(40, 50, 60, 16), 0);
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  recognizer.processFrame(wrap(bgr, 1));
  // A grey frame whose rows are longer than its width.
  cv::Mat wide(120, 256, CV_8UC1, cv::Scalar(0));
  // Changed before the copy, so the padded frame differs from the colour frame's grey version and
  // is not taken as a repeat.
  grey.at<uchar>(0, 0) = 1;
  grey.copyTo(wide(cv::Rect(0, 0, 200, 120)));
  const cv::Mat padded = wide(cv::Rect(0, 0, 200, 120));
  // The row step is 256 bytes although the width is 200. Code that ignored the step would look for
  // row 1 at byte 200 instead of 256 and shear the plate more with each row.
  recognizer.processFrame(Frame(padded.data, 200, 120, padded.step[0], FrameDevice::CPU, FrameColor::GRAY, 2));
  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  ASSERT_EQ(results.size(), 1u);
  // One track with two plates shows that both layouts were read and gave plates that could be
  // joined.
  EXPECT_EQ(results[0].plates().size(), 2u);
}

TEST(RecognizerTrackingCPU, PlatesWithoutFourCharactersOrWithTypeZeroNeverReachTheTracker) {
  struct Case {
    int characters;
    int plateType;
    bool tracked;
  };
  // The first row fails on the character count alone, since its plate type is the same as in the
  // accepted row. The values streamed into the expectation name the row that failed.
  for (const Case& c : {Case{3, kPlateType, false}, Case{-1, 0, false}, Case{4, kPlateType, true}}) {
    ScriptedRecognizer recognizer;
    recognizer.characters = c.characters;
    recognizer.plateType = c.plateType;
    cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
    drawPlate(frame, cv::Rect(40, 50, 60, 16), 0);
    recognizer.processFrame(wrap(frame, 1));
    frame.at<uchar>(0, 0) = 1;
    recognizer.processFrame(wrap(frame, 2));
    EXPECT_EQ(recognizer.getUnfinalizedTracks().size(), c.tracked ? 1u : 0u) << c.characters << " " << c.plateType;
  }
}

// The limit is 3, yet the closed track holds four plates: it is closed when a plate takes it past
// the limit, not when it reaches it. Each plate moves 5 pixels from the last, so consecutive
// plates overlap widely and can join one track.
TEST(RecognizerTrackingCPU, MaxCandidatesClosesLongTracks) {
  ScriptedRecognizer recognizer(3);
  std::vector<TrackResult> finished;
  for (int i = 0; i < 5; ++i) {
    cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
    frame.at<uchar>(0, 0) = static_cast<uchar>(i);
    drawPlate(frame, cv::Rect(40 + 5 * i, 50, 60, 16), 0);
    for (const TrackResult& r : recognizer.processFrame(wrap(frame, static_cast<std::uint64_t>(i)))) {
      finished.push_back(r);
    }
  }
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(finished[0].plates().size(), 4u);
}

TEST(RecognizerTrackingCPU, FramesOutsideHostMemoryAreRefused) {
  ScopedSink logs;
  ScriptedRecognizer recognizer;
  cv::Mat frame(60, 80, CV_8UC1, cv::Scalar(60));
  // Both devices give the same text, so the message says GPU for a HUAWEI frame too.
  for (FrameDevice device : {FrameDevice::GPU, FrameDevice::HUAWEI}) {
    Frame f = wrap(frame, 1);
    f.device = device;
    try {
      recognizer.processFrame(f);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Recognizer was expecting a CPU frame, but given a GPU frame");
    }
  }
  EXPECT_THAT(
      logs.sink.snapshot(),
      ::testing::Each(std::make_pair(0, std::string("Recognizer was expecting a CPU frame, but given a GPU frame"))));
  // Each() also passes on an empty list, so this count is what proves that both refusals were
  // logged.
  EXPECT_EQ(logs.sink.snapshot().size(), 2u);
  // A refused frame is turned away before it is counted.
  EXPECT_EQ(recognizer.frameCounter(), 0u);
}

TEST(RecognizerTrackingCPU, FramesOfOtherColoursOrEmptyAreRefusedByTheConversion) {
  ScriptedRecognizer recognizer;
  cv::Mat frame(60, 80, CV_8UC4, cv::Scalar(60));
  Frame bgra = wrap(frame, 1);
  bgra.color = FrameColor::BGRA;
  EXPECT_THROW(recognizer.processFrame(bgra), std::runtime_error);
  // Only the width is zeroed; the data pointer and the other fields stay as wrap() set them.
  Frame empty = wrap(frame, 1);
  empty.width = 0;
  EXPECT_THROW(recognizer.processFrame(empty), std::runtime_error);
}

TEST(RecognizerTrackingCPU, AfterFinalizeAllTracksTheNextFrameIsAFirstFrameAgain) {
  ScriptedRecognizer recognizer;
  cv::Mat frame(60, 80, CV_8UC1, cv::Scalar(60));
  recognizer.processFrame(wrap(frame, 1));
  const uchar* firstMask = recognizer.roiMask().data;
  frame.at<uchar>(0, 0) = 1;
  recognizer.processFrame(wrap(frame, 2));
  // The same data pointer means that the mask of the first frame was kept and not built again for
  // the second.
  EXPECT_EQ(recognizer.roiMask().data, firstMask);
  recognizer.finalizeAllTracks();
  const cv::Mat keep = recognizer.roiMask();  // holds the old pixels so the new mask cannot reuse them
  frame.at<uchar>(0, 0) = 2;
  recognizer.processFrame(wrap(frame, 3));
  EXPECT_NE(recognizer.roiMask().data, keep.data);
}

TEST(Recognizer_p, NeedsAnEngineFromTheFactory) {
  class OtherEngine : public IInferenceEngine {
   public:
    void start() override {}
    void stop() override {}
  };
  // Being an IInferenceEngine is not enough: a foreign implementation is refused with the same
  // exception type as a null pointer.
  EXPECT_THROW(RecognizerTrackingCPU(0, {}, std::make_shared<OtherEngine>()), std::runtime_error);
  EXPECT_THROW(RecognizerTrackingCPU(0, {}, nullptr), std::runtime_error);
}

TEST(Recognizer_p, TakesTheEnginesCountriesAndSharesTheEngine) {
  auto engine = emptyEngine({PlateCountry::RU});
  {
    RecognizerTrackingCPU recognizer(0, {}, engine);
    // One reference belongs to the test and one to the recognizer. The count must fall back to 1
    // when the inner scope destroys the recognizer.
    EXPECT_EQ(engine.use_count(), 2);
    EXPECT_TRUE(recognizer.getActiveTrajectories().empty());
    EXPECT_TRUE(recognizer.getUnfinalizedTracks().empty());
    EXPECT_TRUE(recognizer.getMovedTracks(1, 0.0f, 0.0f).empty());
    EXPECT_TRUE(recognizer.finalizeAllTracks().empty());
    recognizer.reserved();
  }
  EXPECT_EQ(engine.use_count(), 1);
}

TEST(Recognizer_p, UsesTheMotionDetectorItIsGiven) {
  // Reports no motion at all, so any track that opens would show that the recognizer had ignored
  // the detector it was given.
  class StillScene : public MotionDetector {
   public:
    std::vector<cv::Rect>& detect(std::vector<cv::Rect>& regions, const cv::Mat&) override {
      regions.clear();
      return regions;
    }
  };
  ScriptedRecognizer recognizer;
  auto* still = new StillScene;
  recognizer.setMotionDetector(still);
  recognizer.setMotionDetector(still);  // the same detector again changes nothing
  cv::Mat frame(120, 200, CV_8UC1, cv::Scalar(60));
  drawPlate(frame, cv::Rect(40, 50, 60, 16), 0);
  recognizer.processFrame(wrap(frame, 1));
  frame.at<uchar>(0, 0) = 1;
  recognizer.processFrame(wrap(frame, 2));
  // Detection still runs on both frames, but without a motion region the drawn plate opens no
  // track.
  EXPECT_EQ(recognizer.detectCalls, 2);
  EXPECT_TRUE(recognizer.getUnfinalizedTracks().empty());
}

TEST(RecognizerTrackingCPU, HostileZonesAreClippedToTheFrameBeforeTheMaskIsDrawn) {
  // Close to the largest int, so the difference between two opposite corners (4,000,000,000) does
  // not fit in an int. Clipping has to survive such distances.
  const int far = 2000000000;
  std::vector<cv::Point> random;
  cv::RNG rng(7);
  // From -1,000,000,000 to 1,000,000,000 the width is 2,000,000,000, which still fits; using far
  // itself would double it and overflow.
  const int spread = far / 2;  // uniform() takes the width of its range as an int
  random.reserve(100000);
  for (int i = 0; i < 100000; ++i) random.emplace_back(rng.uniform(-spread, spread), rng.uniform(-spread, spread));
  struct Case {
    std::string name;
    std::vector<std::vector<cv::Point>> zones;
    int marked;  // pixels of the 80 × 60 mask that are 1
  };
  const std::vector<Case> cases = {
      {"far corners", {{{-far, -far}, {far, -far}, {far, far}, {-far, far}}}, 80 * 60},
      {"wholly outside", {{{-far, -far}, {-far / 2, -far}, {-far / 2, -far / 2}}}, 0},
      {"zero, one and two points", {{}, {{10, 10}}, {{10, 10}, {50, 50}}}, 0},
      {"100,000 far random points", {random}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRecognizer recognizer(0, c.zones);
    cv::Mat frame(60, 80, CV_8UC1, cv::Scalar(60));
    recognizer.processFrame(wrap(frame, 1));
    ASSERT_EQ(recognizer.roiMask().size(), cv::Size(80, 60));
    if (c.marked >= 0) {
      EXPECT_EQ(cv::countNonZero(recognizer.roiMask()), c.marked);
    }
  }
}
