/*
 * Tests the two recognisers that work on one still image, mostly with the network stage replaced
 * by scripted readings. The first recogniser makes 32 resized and brightened variants of the
 * image, reads each, maps the readings back to the image's coordinates and reports a plate when
 * enough variants agree. The fast one reads the image once and reports the plates that pass on
 * their own. The doubles override just the reading step, so the grouping, filtering and result
 * building under test are the real code.
 */
#include "plates/recognizer_single.h"
#include "plates/recognizer_single_fast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recognizer_test_support.h"

using namespace ZorvanNumbers;
using namespace recognizer_test;

namespace {

// A reading at `rect` of an image of `size`.
PlateCandidate reading(const std::string& text, const cv::Rect& rect, const cv::Size& size) {
  PlateCandidate c;
  c.frameWidth = size.width;
  c.frameHeight = size.height;
  c.plateRect = rect;
  c.corners = {cv::Point2f(rect.x, rect.y), cv::Point2f(rect.br().x, rect.y), cv::Point2f(rect.br().x, rect.br().y),
               cv::Point2f(rect.x, rect.br().y)};
  c.setText(text);
  // One box and one score per character keep the three in step; each score list has a single
  // alternative, so the text is unambiguous.
  for (char ch : text) {
    c.charBoxes.emplace_back(0, 0, 10, 20);
    c.charScores.push_back({{0.9f, std::string(1, ch)}});
  }
  // This type has no layout check, so short or odd texts are not turned down for their format.
  c.typeScores = {{0.9f, kPlateType}};
  return c;
}

// Plates found in chosen variants: variant number -> readings in the coordinates of the original image,
// which the double scales into the variant it is given.
class ScriptedSingle : public RecognizerSingle {
 public:
  ScriptedSingle() : RecognizerSingle(emptyEngine()) {}
  std::map<int, std::vector<PlateCandidate>> script;
  cv::Size original;
  // Atomic because variants may be read on several threads at once.
  std::atomic<int> calls{0};
  // No variant has index -1, so by default nothing throws.
  int failAt = -1;
  // Sized in advance so that each call writes its own element and the vector never grows during
  // reading; at() throws if an index goes past 31.
  std::vector<cv::Size> variantSizes = std::vector<cv::Size>(32);

 protected:
  std::vector<PlateCandidate> readVariant(std::size_t index, const cv::Mat& image, std::uint64_t label,
                                          NNList& /*nets*/) override {
    ++calls;
    const int variant = static_cast<int>(index);
    if (variant == failAt) throw std::runtime_error("variant failed");
    variantSizes.at(index) = image.size();
    std::vector<PlateCandidate> out;
    const auto found = script.find(variant);
    if (found == script.end()) return out;
    // The scale comes from the size of the variant received: for 800 x 600 made from 640 x 480 it
    // is 1.25, which moves a plate at (200, 300) sized 120 x 28 to (250, 375) sized 150 x 35.
    const float sx = static_cast<float>(image.cols) / static_cast<float>(original.width);
    const float sy = static_cast<float>(image.rows) / static_cast<float>(original.height);
    for (PlateCandidate c : found->second) {
      const cv::Rect r = c.plateRect;
      // Rebuilding the reading keeps its corners and frame size consistent with the scaled
      // rectangle; the recogniser has to undo this scaling itself.
      c = reading(c.text(),
                  cv::Rect(cvRound(r.x * sx), cvRound(r.y * sy), cvRound(r.width * sx), cvRound(r.height * sy)),
                  image.size());
      // reading() leaves the label and index unset, so they are filled in here.
      c.frameLabel = label;
      c.frameIndex = frameCounter();
      out.push_back(c);
    }
    return out;
  }
};

// Returns the scripted plates in their given order, stamped with the label of the current frame.
class ScriptedSingleFast : public RecognizerSingleFast {
 public:
  ScriptedSingleFast() : RecognizerSingleFast(emptyEngine()) {}
  std::vector<PlateCandidate> plates;

 protected:
  std::vector<PlateCandidate> recognizeFrame(const cv::Mat&, std::uint64_t label) override {
    std::vector<PlateCandidate> out = plates;
    for (PlateCandidate& c : out) c.frameLabel = label;
    return out;
  }
};

const cv::Size kImage(640, 480);
const cv::Rect kPlate(200, 300, 120, 28);

}  // namespace

TEST(SingleFrameRecognizers, RefuseAsynchronousFramesAndHaveNoTracks) {
  ScopedSink logs;
  std::vector<std::unique_ptr<Recognizer_p>> recognizers;
  recognizers.push_back(std::make_unique<RecognizerSingle>(emptyEngine()));
  recognizers.push_back(std::make_unique<RecognizerSingleFast>(emptyEngine()));
  cv::Mat image(48, 64, CV_8UC1, cv::Scalar(0));
  for (auto& recognizer : recognizers) {
    // An arbitrary value that a refused call must leave untouched.
    std::uint64_t label = 42;
    EXPECT_TRUE(recognizer->processFrameAsync(wrap(image, 7), label).empty());
    EXPECT_EQ(label, 42u);
    EXPECT_TRUE(recognizer->finalizeAllTracks().empty());
    EXPECT_TRUE(recognizer->getActiveTrajectories().empty());
    EXPECT_TRUE(recognizer->getUnfinalizedTracks().empty());
    EXPECT_TRUE(recognizer->getMovedTracks(0, 0.0f, 0.0f).empty());
    recognizer->start();
    recognizer->stop();
    // Only the device tag changes; the pixels stay in CPU memory, since the frame has to be
    // refused before they are read.
    Frame gpu = wrap(image, 1);
    gpu.device = FrameDevice::GPU;
    EXPECT_THROW(recognizer->processFrame(gpu), std::runtime_error);
  }
  const std::pair<std::int32_t, std::string> refused{1, "Single frame recognizer does not support processFrameAsync"};
  const std::pair<std::int32_t, std::string> gpu{0, "Recognizer was expecting a CPU frame, but given a GPU frame"};
  // ElementsAre fixes both order and number: each recogniser logs its refusal at level 1, then the
  // GPU error at level 0, and the calls in between log nothing.
  EXPECT_THAT(logs.sink.snapshot(), ::testing::ElementsAre(refused, gpu, refused, gpu));
}

TEST(RecognizerSingle, BuildsThirtyTwoScaledAndBrightenedVariants) {
  const cv::Mat grey(1200, 1600, CV_8UC1, cv::Scalar(100));
  const std::vector<cv::Mat> variants = RecognizerSingle::buildImageVariants(grey);
  ASSERT_EQ(variants.size(), 32u);
  EXPECT_EQ(variants[0].size(), cv::Size(1600, 1200));
  EXPECT_EQ(variants[0].at<uchar>(5, 5), 100);
  // Sizes are cut, not rounded: 1200 x 1.044 = 1252.8 becomes 1252.
  EXPECT_EQ(variants[1].size(), cv::Size(1670, 1252));  // 1.044, gain 1.3
  EXPECT_EQ(variants[1].at<uchar>(5, 5), 130);
  EXPECT_EQ(variants[4].at<uchar>(5, 5), 255);         // gain 2.7 saturates
  EXPECT_EQ(variants[7].at<uchar>(5, 5), 60);          // gain 0.6
  EXPECT_EQ(variants[14].size(), cv::Size(499, 374));  // 0.312
  EXPECT_EQ(variants[25].size(), cv::Size(800, 600));
  EXPECT_EQ(variants[31].size(), cv::Size(456, 342));
  EXPECT_EQ(variants[31].at<uchar>(5, 5), 72);
  for (const cv::Mat& v : variants) EXPECT_EQ(v.type(), CV_8UC1);
}

// Every variant is exactly the image brightened pixel by pixel (rounded, saturated) and then area-resized.
TEST(RecognizerSingle, VariantsAreTheBrightenedImageAreaResized) {
  // Odd dimensions and noise make the resize mix neighbouring pixels unevenly, which a flat image
  // would hide.
  cv::Mat grey(203, 301, CV_8UC1);
  cv::RNG(3).fill(grey, cv::RNG::UNIFORM, 0, 256);
  const std::vector<cv::Mat> variants = RecognizerSingle::buildImageVariants(grey);
  std::vector<std::pair<float, float>> specs = RecognizerSingle::imageScaleVariants();
  // The scaled variants come first and the fixed-size ones follow, which the index arithmetic
  // below relies on.
  ASSERT_EQ(variants.size(), specs.size() + RecognizerSingle::fixedSizeVariants().size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const float gain =
        i < specs.size() ? specs[i].second : RecognizerSingle::fixedSizeVariants()[i - specs.size()].second;
    cv::Mat brightened;
    // Brightening must come before resizing because saturation is not linear. With gain 2.7,
    // pixels 50 and 150 become 135 and 255 and average 195; averaging first gives 100, which then
    // saturates to 255.
    grey.convertTo(brightened, CV_8U, gain);
    cv::Mat expected;
    cv::resize(brightened, expected, variants[i].size(), 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(variants[i], expected, cv::NORM_INF), 0.0) << "variant " << i;
  }
}

TEST(RecognizerSingle, AVariantWithoutPixelsIsLeftEmpty) {
  const std::vector<cv::Mat> variants = RecognizerSingle::buildImageVariants(cv::Mat(2, 3, CV_8UC1, cv::Scalar(1)));
  // An empty variant keeps its place, so the indices of the later ones do not shift.
  ASSERT_EQ(variants.size(), 32u);
  EXPECT_TRUE(variants[14].empty());  // 3 x 0.312 and 2 x 0.312 round down to nothing
  EXPECT_FALSE(variants[0].empty());
}

TEST(RecognizerSingle, APlateNeedsThreeAgreeingVariants) {
  struct Case {
    std::vector<int> variants;
    std::vector<std::string> texts;
    std::size_t results;
  };
  // Two agreeing readings are too few; a third counts if it is close enough to the others, while a
  // different or a much shorter text does not.
  const Case cases[] = {
      {{0, 5}, {"AB1234", "AB1234"}, 0},
      {{0, 5, 26}, {"AB1234", "AB1234", "AB1235"}, 1},  // within one edit of the first
      {{0, 5, 26}, {"AB1234", "AB1234", "XY9876"}, 0},
      {{0, 5, 26}, {"AB1234", "AB1234", "AB12"}, 0},  // too short to pass alone
  };
  for (const Case& c : cases) {
    ScriptedSingle recognizer;
    recognizer.original = kImage;
    for (std::size_t i = 0; i < c.variants.size(); ++i) {
      recognizer.script[c.variants[i]] = {reading(c.texts[i], kPlate, kImage)};
    }
    cv::Mat image(kImage, CV_8UC1, cv::Scalar(90));
    const std::vector<TrackResult> results = recognizer.processFrame(wrap(image, 9));
    // All 32 variants are read even when the first ones already agree.
    EXPECT_EQ(recognizer.calls, 32);
    ASSERT_EQ(results.size(), c.results) << c.texts.back();
    if (c.results == 0) continue;
    const TrackResult& r = results[0];
    // Two of the three readings say AB1234, and that text has to win over AB1235.
    EXPECT_EQ(r.fullText(), "AB1234");
    ASSERT_EQ(r.plates().size(), 1u);
    EXPECT_EQ(r.bestPlate().frameLabel(), 9u);
    EXPECT_EQ(r.vehicleDirection(), VehicleDirection::UNDEFINED);
    // Brought back to the image's coordinates (within the rounding of the smaller variants).
    const std::vector<ZNPoint> corners = r.bestPlate().points();
    ASSERT_EQ(corners.size(), 4u);
    // Half a pixel of rounding in a variant grows when mapped back: at a scale of 0.312 it becomes
    // about 1.6 pixels, hence the tolerance of 3.
    EXPECT_NEAR(corners[0].x, kPlate.x, 3);
    EXPECT_NEAR(corners[0].y, kPlate.y, 3);
    EXPECT_NEAR(corners[2].x, kPlate.br().x, 3);
    EXPECT_NEAR(corners[2].y, kPlate.br().y, 3);
  }
}

TEST(RecognizerSingle, EveryVariantIsSearchedAndBroughtBackToTheImage) {
  ScriptedSingle recognizer;
  recognizer.original = kImage;
  // Three variants spread over the list, so a search that stopped early would miss the third
  // agreeing reading.
  for (int v : {3, 20, 30}) recognizer.script[v] = {reading("KM5551", kPlate, kImage)};
  cv::Mat bgr(kImage, CV_8UC3, cv::Scalar(10, 20, 30));
  const std::vector<TrackResult> results = recognizer.processFrame(wrap(bgr, 1));
  EXPECT_EQ(recognizer.calls, 32);
  // The 1600 x 1200 image above also gives 800 x 600 here, so this variant has a fixed size
  // whatever the input.
  EXPECT_EQ(recognizer.variantSizes[25], cv::Size(800, 600));
  ASSERT_EQ(results.size(), 1u);
  // The counter goes up once per frame, not once per variant.
  EXPECT_EQ(recognizer.frameCounter(), 1u);
}

TEST(RecognizerSingle, AnErrorReadingAVariantReachesTheCaller) {
  ScriptedSingle recognizer;
  recognizer.original = kImage;
  // The exception starts in one variant's reading and must come out of processFrame, not end up as
  // a missing reading.
  recognizer.failAt = 7;
  cv::Mat image(kImage, CV_8UC1, cv::Scalar(90));
  EXPECT_THROW(recognizer.processFrame(wrap(image, 1)), std::runtime_error);
}

TEST(RecognizerSingle, GroupsOverlappingATrackAlreadyMadeMakeNoSecondTrack) {
  std::vector<PlateCandidate> candidates;
  candidates.reserve(4);
  // Each candidate is shifted by one pixel, so the boxes overlap almost fully and form one group
  // of four.
  for (int i = 0; i < 4; ++i) candidates.push_back(reading("AB1234", kPlate + cv::Point(i, 0), kImage));
  // Another text right beside the first plate: its boxes overlap the first track's.
  for (int i = 0; i < 3; ++i) candidates.push_back(reading("XY9876", kPlate + cv::Point(60 + i, 0), kImage));
  // A third plate far away.
  for (int i = 0; i < 3; ++i)
    candidates.push_back(reading("KM5551", cv::Rect(20, 20, 100, 24) + cv::Point(i, 0), kImage));
  std::vector<PlateTrack> tracks = RecognizerSingle::groupCandidates(candidates);
  // Three groups are large enough, but the XY9876 one overlaps a track already made and is
  // dropped.
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].candidates().size(), 4u);
  EXPECT_EQ(tracks[0].candidates()[0].text(), "AB1234");
  EXPECT_EQ(tracks[1].candidates()[0].text(), "KM5551");

  const std::vector<TrackResult> results = RecognizerSingle::buildResults(tracks, true);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].trackId(), tracks[0].id());
  // The track has four candidates, yet its result carries one plate.
  EXPECT_EQ(results[0].plates().size(), 1u);
  // With false the same tracks yield no results at all.
  EXPECT_TRUE(RecognizerSingle::buildResults(tracks, false).empty());
}

TEST(RecognizerSingleFast, ReportsEachPlateThatPassesAloneInDetectionOrder) {
  ScriptedSingleFast recognizer;
  // AB12 is too short to pass alone and drops out without disturbing the order of the other two.
  recognizer.plates = {reading("AB1234", kPlate, kImage), reading("AB12", cv::Rect(10, 10, 80, 20), kImage),
                       reading("XY9876", cv::Rect(400, 40, 100, 24), kImage)};
  cv::Mat image(kImage, CV_8UC1, cv::Scalar(90));
  const std::vector<TrackResult> results = recognizer.processFrame(wrap(image, 3));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].fullText(), "AB1234");
  EXPECT_EQ(results[1].fullText(), "XY9876");
  EXPECT_EQ(results[1].plates().size(), 1u);
  EXPECT_EQ(results[1].bestPlate().frameLabel(), 3u);
  // Track ids grow in the order of detection.
  EXPECT_LT(results[0].trackId(), results[1].trackId());
  // The same text twice in one frame is no duplicate.
  recognizer.plates = {reading("AB1234", kPlate, kImage), reading("AB1234", cv::Rect(10, 10, 100, 24), kImage)};
  // Two boxes with equal text are two plates here, because this recogniser does not merge by text.
  EXPECT_EQ(recognizer.processFrame(wrap(image, 4)).size(), 2u);
  EXPECT_EQ(recognizer.frameCounter(), 2u);
}
