/*
 * Tests the plate detector around its network, with hand-made outputs in place of real inference.
 * setInputSize lays out the prior boxes, splitOutputs sorts a back end's matrices into scores and
 * boxes, decodeBoxes applies the regressions to the priors, and suppressOverlaps merges what
 * overlaps. The priors must be laid out first, because the sizes of the outputs are checked
 * against their count. The last tests run the chain through detectPlatesInRegions, which gives
 * rectangles in frame pixels.
 */
#include "plates/plate_detector.h"
#include "plates/plate_region_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "reading_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing_support::makeNet;
using testing_support::scripted;

// Priors depend on the input size; the image size is what decoded boxes are scaled to.
PlateDetector sizedDetector(int inputWidth, int inputHeight, int imageWidth, int imageHeight) {
  PlateDetector d;
  d.setInputSize(inputWidth, inputHeight, imageWidth, imageHeight);
  return d;
}

// A prior is centre x, centre y, width and height, as fractions of the network input.
void expectPrior(const PlateDetector& d, int index, float cx, float cy, float w, float h) {
  const std::array<float, 4> p = d.priorBox(index);
  EXPECT_FLOAT_EQ(p[0], cx) << index;
  EXPECT_FLOAT_EQ(p[1], cy) << index;
  EXPECT_FLOAT_EQ(p[2], w) << index;
  EXPECT_FLOAT_EQ(p[3], h) << index;
}

TEST(PlateDetectorPriors, FeatureMapsAndPriorCounts) {
  const PlateDetector small = sizedDetector(65, 65, 65, 65);
  // Index 0 holds columns and index 1 rows. The cells are 8, 16, 32 and 64 pixels wide and part
  // cells count: 65 / 8 is rounded up to 9, 65 / 64 to 2.
  EXPECT_EQ(small.featureMaps[0], (std::vector<float>{9, 5, 3, 2}));
  EXPECT_EQ(small.featureMaps[1], (std::vector<float>{9, 5, 3, 2}));
  EXPECT_EQ(small.priorCount, 323);

  const PlateDetector vga = sizedDetector(640, 480, 640, 480);
  EXPECT_EQ(vga.featureMaps[0], (std::vector<float>{80, 40, 20, 10}));
  EXPECT_EQ(vga.featureMaps[1], (std::vector<float>{60, 30, 15, 8}));
  // The four levels have 3, 2, 2 and 3 sizes per cell: 14400 + 2400 + 600 + 240 = 17640.
  EXPECT_EQ(vga.priorCount, 17640);
  EXPECT_EQ(vga.inputSize, (std::vector<int>{640, 480}));
  EXPECT_EQ(vga.levelSteps.size(), 2u);
  EXPECT_FLOAT_EQ(vga.scoreThreshold, 0.15f);
  EXPECT_FLOAT_EQ(vga.overlapThreshold, 0.0f);
}

TEST(PlateDetectorPriors, IndexOrderIsLevelRowColumnSize) {
  const PlateDetector d = sizedDetector(640, 480, 640, 480);
  expectPrior(d, 0, 0.5f / 80, 0.5f / 60, 10.0f / 640, 10.0f / 480);
  // The size changes fastest, so index 1 is the same cell with the next size and index 3 is the
  // next column.
  expectPrior(d, 1, 0.5f / 80, 0.5f / 60, 16.0f / 640, 16.0f / 480);
  expectPrior(d, 3, 1.5f / 80, 0.5f / 60, 10.0f / 640, 10.0f / 480);
  // Last of level 0: row 59, column 79, size 24; first of level 1: row 0, column 0, size 32.
  expectPrior(d, 14399, 79.5f / 80, 59.5f / 60, 24.0f / 640, 24.0f / 480);
  expectPrior(d, 14400, 0.5f / 40, 0.5f / 30, 32.0f / 640, 32.0f / 480);
  // Last prior: level 3, row 7, column 9, size 256; cy is 7.5 / 7.5, the unrounded map height.
  expectPrior(d, 17639, 9.5f / 10, 1.0f, 256.0f / 640, 256.0f / 480);
  // A 65 x 65 input: the last level's second row centre lies outside and is clamped.
  const PlateDetector s = sizedDetector(65, 65, 65, 65);
  // The centre would be 1.5 / (65 / 64), about 1.48, and the size 256 / 65, about 3.9. Both are
  // cut to 1.
  expectPrior(s, 322, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Network outputs for a given number of priors: two scores each, the second being the plate's, and
// four regression values each. Everything starts at zero, so a prior that is not set stays below
// the threshold, and zero regressions leave a set prior's box as it is.
struct Outputs {
  explicit Outputs(int priors)
      : scores(1, 2 * priors, CV_32F, cv::Scalar(0)), boxes(1, 4 * priors, CV_32F, cv::Scalar(0)) {}
  void set(int prior, float p, float dx = 0, float dy = 0, float dw = 0, float dh = 0) {
    scores.at<float>(2 * prior + 1) = p;
    float* b = boxes.ptr<float>() + 4 * prior;
    b[0] = dx;
    b[1] = dy;
    b[2] = dw;
    b[3] = dh;
  }
  cv::Mat scores, boxes;
};

TEST(PlateDetectorDecoding, ThresholdAndBoxRegression) {
  const PlateDetector d = sizedDetector(640, 480, 640, 480);
  Outputs o(d.priorCount);
  // Prior 7321: level 0, row 30, column 40, size 16.
  o.set(7321, 0.9f, 1.0f, -1.0f, std::log(2.0f) / 0.2f, 0.0f);
  o.set(100, 0.15f);       // exactly the threshold: not decoded
  o.set(200, 0.1500001f);  // just above
  std::vector<PlateBox> out;
  d.decodeBoxes(out, o.scores, o.boxes);
  ASSERT_EQ(out.size(), 2u);
  // Boxes come out in prior order, so prior 200 precedes 7321 although its score is lower.
  EXPECT_FLOAT_EQ(out[0].score, 0.1500001f);
  const PlateBox& b = out[1];
  // cx = 0.1 * 1 * 0.025 + 40.5 / 80, width doubled to 0.05; cy = -0.1 * 0.0333 + 30.5 / 60.
  EXPECT_NEAR(b.x1, 640 * (0.50875 - 0.025), 1e-3);
  // Offsets are scaled by 0.1 and the prior's size, and log sizes by 0.2, so log(2) / 0.2 doubles
  // the width. The box spans x = 309.6 to 341.6 and y = 234.4 to 250.4.
  EXPECT_NEAR(b.x2, 640 * (0.50875 + 0.025), 1e-3);
  EXPECT_NEAR(b.y1, 480 * (30.5 / 60 - 0.1 / 30 - 1.0 / 60), 1e-3);
  EXPECT_NEAR(b.y2, 480 * (30.5 / 60 - 0.1 / 30 + 1.0 / 60), 1e-3);
  EXPECT_FLOAT_EQ(b.score, 0.9f);
}

TEST(PlateDetectorDecoding, BoxesAreClampedToTheImageAndScaledToIt) {
  // Input 640 x 480, image 1280 x 960: every coordinate doubles; prior 0 reaches past the left edge.
  const PlateDetector d = sizedDetector(640, 480, 1280, 960);
  Outputs o(d.priorCount);
  // The centre moves by -10 * 0.1 * 10 / 640, from 0.00625 to about -0.0094, so the left edge is
  // negative before clamping. The score of 1.5 is likewise cut to 1.
  o.set(0, 1.5f, -10.0f, 0.0f, 0.0f, 0.0f);
  std::vector<PlateBox> out;
  d.decodeBoxes(out, o.scores, o.boxes);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x1, 0.0f);
  EXPECT_NEAR(out[0].y2, 960 * (0.5 / 60 + 5.0 / 480), 1e-3);
  EXPECT_FLOAT_EQ(out[0].score, 1.0f);

  // A regression that is not a number drops its box; an infinite size is clamped to the image.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Outputs odd(d.priorCount);
  odd.set(10, 0.9f, nan);
  odd.set(20, 0.9f, 0.0f, 0.0f, inf, 0.0f);
  odd.set(30, 0.9f, inf, 0.0f, inf, 0.0f);  // inf - inf
  out.clear();
  d.decodeBoxes(out, odd.scores, odd.boxes);
  // The survivor is prior 20, whose infinite width is cut to 0 and 1280. For prior 30 the left
  // edge is inf - inf, which is not a number.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x1, 0.0f);
  EXPECT_FLOAT_EQ(out[0].x2, 1280.0f);

  // Outputs shorter than the priors need are refused rather than overrun.
  const cv::Mat few(1, 10, CV_32F, cv::Scalar(0));
  // Ten values are far fewer than the 35280 scores and 70560 box values that 17640 priors need.
  EXPECT_THROW(d.decodeBoxes(out, few, o.boxes), std::runtime_error);
  EXPECT_THROW(d.decodeBoxes(out, o.scores, few), std::runtime_error);
}

PlateBox box(float x1, float y1, float x2, float y2, float score) { return PlateBox{x1, y1, x2, y2, score}; }

TEST(PlateDetectorMerging, TouchingEdgesOverlapUnderThePlusOneConvention) {
  const PlateDetector d = sizedDetector(640, 480, 640, 480);
  // The weaker box stands first, to show that the list is sorted by score before merging.
  std::vector<PlateBox> boxes{box(150, 105, 200, 125, 0.5f), box(100, 100, 150, 120, 0.9f)};
  std::vector<PlateBox> out;
  d.suppressOverlaps(boxes, out);
  EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);  // sorted in place
  ASSERT_EQ(out.size(), 1u);
  // Members are averaged with weights exp(score): about 0.599 and 0.401 here, giving x1 near 120.1
  // and a score near 0.74.
  const float wa = std::exp(0.9f) / (std::exp(0.9f) + std::exp(0.5f)), wb = 1 - wa;
  EXPECT_NEAR(out[0].x1, wa * 100 + wb * 150, 1e-4);
  EXPECT_NEAR(out[0].y1, wa * 100 + wb * 105, 1e-4);
  EXPECT_NEAR(out[0].x2, wa * 150 + wb * 200, 1e-4);
  EXPECT_NEAR(out[0].y2, wa * 120 + wb * 125, 1e-4);
  EXPECT_NEAR(out[0].score, wa * 0.9f + wb * 0.5f, 1e-6);

  // Width is counted as x2 - x1 + 1, so edges meeting at 150 share one pixel column while 150 and
  // 151 share none. The overlap is then 0, which does not exceed the threshold of 0.
  std::vector<PlateBox> apart{box(100, 100, 150, 120, 0.9f), box(151, 105, 200, 125, 0.5f)};
  out.clear();
  d.suppressOverlaps(apart, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[1].x1, 151.0f);
}

TEST(PlateDetectorMerging, MembersAreComparedWithTheClusterFirstBoxOnly) {
  const PlateDetector d = sizedDetector(640, 480, 640, 480);
  // The third box overlaps the second at 85 to 90 but not the first, so it starts a cluster of its
  // own. Comparing with each member would have chained all three into one.
  std::vector<PlateBox> boxes{box(0, 100, 50, 120, 0.9f), box(40, 100, 90, 120, 0.8f), box(85, 100, 130, 120, 0.7f)};
  std::vector<PlateBox> out;
  d.suppressOverlaps(boxes, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[1].x1, 85.0f);
  EXPECT_FLOAT_EQ(out[1].x2, 130.0f);
}

// Coordinates are first cut to a margin of 2 pixels inside the image, and the size is checked
// after that. A box exactly 10 wide or 5 high is dropped, while 10.5 wide passes. The last case is
// 12 wide as given but runs from 2 to 12 after the cut.
TEST(PlateDetectorMerging, MarginAndMinimumSize) {
  const PlateDetector d = sizedDetector(640, 480, 640, 480);
  struct Case {
    PlateBox in;
    bool kept;
    PlateBox expected;
  } cases[] = {
      {box(0.5f, 1, 100, 479, 0.7f), true, box(2, 2, 100, 478, 0.7f)},
      {box(600, 300, 640, 330, 0.7f), true, box(600, 300, 638, 330, 0.7f)},
      {box(100, 100, 110, 120, 0.7f), false, {}},  // 10 wide
      {box(100, 100, 110.5f, 120, 0.7f), true, box(100, 100, 110.5f, 120, 0.7f)},
      {box(100, 100, 150, 105, 0.7f), false, {}},  // 5 high
      {box(0, 0, 12, 30, 0.7f), false, {}},        // 10 wide once inside the margin
  };
  for (const Case& c : cases) {
    std::vector<PlateBox> in{c.in}, out;
    d.suppressOverlaps(in, out);
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.in.x1 << "," << c.in.x2;
    if (!c.kept) continue;
    EXPECT_FLOAT_EQ(out[0].x1, c.expected.x1);
    EXPECT_FLOAT_EQ(out[0].y1, c.expected.y1);
    EXPECT_FLOAT_EQ(out[0].x2, c.expected.x2);
    EXPECT_FLOAT_EQ(out[0].y2, c.expected.y2);
    EXPECT_FLOAT_EQ(out[0].score, c.expected.score);
  }
}

TEST(PlateDetectorOutputs, SynetDeliversScoresThenBoxesInOneMatrix) {
  const PlateDetector d = sizedDetector(65, 65, 65, 65);
  cv::Mat all(6 * 323, 1, CV_32F);
  // Each value is its own index, which makes the split visible: scores are 0 to 645 and boxes
  // start at 646.
  for (int i = 0; i < all.rows; ++i) all.at<float>(i) = static_cast<float>(i);
  cv::Mat scores, boxes;
  d.splitOutputs({all}, NNPreferredBackend::SYNET, scores, boxes);
  ASSERT_EQ(scores.total(), 2u * 323);
  ASSERT_EQ(boxes.total(), 4u * 323);
  EXPECT_EQ(scores.ptr<float>()[645], 645.0f);
  EXPECT_EQ(boxes.ptr<float>()[0], 646.0f);
  EXPECT_EQ(boxes.ptr<float>()[4 * 323 - 1], 6.0f * 323 - 1);

  // One value short, one too many, and the scores without the boxes.
  for (int rows : {6 * 323 - 1, 6 * 323 + 1, 2 * 323}) {
    cv::Mat wrong(rows, 1, CV_32F, cv::Scalar(0));
    EXPECT_THROW(d.splitOutputs({wrong}, NNPreferredBackend::SYNET, scores, boxes), std::runtime_error) << rows;
  }
  // Two matrices are accepted from this back end when each has its proper size; two full ones are
  // not.
  EXPECT_THROW(d.splitOutputs({all, all}, NNPreferredBackend::SYNET, scores, boxes), std::runtime_error);

  // Already split by the back end: taken as delivered.
  const cv::Mat s(2 * 323, 1, CV_32F, cv::Scalar(1)), b(4 * 323, 1, CV_32F, cv::Scalar(2));
  d.splitOutputs({s, b}, NNPreferredBackend::SYNET, scores, boxes);
  // Equal data pointers show that the matrices are handed on without copying their values.
  EXPECT_EQ(scores.data, s.data);
  EXPECT_EQ(boxes.data, b.data);
}

TEST(PlateDetectorOutputs, OtherBackEndsDeliverTwoMatrices) {
  const PlateDetector d = sizedDetector(65, 65, 65, 65);
  const int scoreShape[] = {1, 323, 2}, boxShape[] = {1, 323, 4};
  const cv::Mat s(3, scoreShape, CV_32F, cv::Scalar(1)), b(3, boxShape, CV_32F, cv::Scalar(2));
  cv::Mat scores, boxes;
  d.splitOutputs({s, b}, NNPreferredBackend::OPENCV, scores, boxes);
  EXPECT_EQ(scores.data, s.data);
  EXPECT_EQ(boxes.data, b.data);
  EXPECT_THROW(d.splitOutputs({s}, NNPreferredBackend::OPENCV, scores, boxes), std::runtime_error);
  // The swap is noticed by size, 1292 values where 646 are expected.
  EXPECT_THROW(d.splitOutputs({b, s}, NNPreferredBackend::NVIDIA, scores, boxes), std::runtime_error);
  const cv::Mat all(6 * 323, 1, CV_32F, cv::Scalar(0));
  // The joined layout is accepted from SYNET and refused from this back end.
  EXPECT_THROW(d.splitOutputs({all}, NNPreferredBackend::OPENCV, scores, boxes), std::runtime_error);
}

// Each side is divided by 2.5 and rounded down by itself, so proportions are kept until the
// minimum applies: 1919 / 2.5 = 767.6 gives 767, while 162 / 2.5 = 64.8 gives 64 and is raised to
// 65.
TEST(PlateRegions, InputSizeIsTheRegionOverTwoAndAHalfAtLeast65) {
  struct Case {
    cv::Rect region;
    cv::Size input;
  } cases[] = {
      {{0, 0, 100, 40}, {65, 65}},  {{10, 20, 1000, 500}, {400, 200}}, {{0, 0, 200, 300}, {80, 120}},
      {{0, 0, 162, 163}, {65, 65}}, {{0, 0, 1919, 1079}, {767, 431}},
  };
  for (const Case& c : cases) EXPECT_EQ(plateRegionInputSize({1920, 1080}, c.region), c.input) << c.region;
}

// Answers for a 160 x 80 input: prior 648 (level 1, row 2, column 4, size 32) is a plate.
void answerOnePlate(const cv::Mat& blob, std::vector<cv::Mat>& outputs, bool synet) {
  PlateDetector d;
  // Blob dimensions are batch, channels, height, width, so the width is index 3. The image size
  // can be zero because nothing is decoded here, just the prior count is used.
  d.setInputSize(blob.size[3], blob.size[2], 0, 0);
  cv::Mat scores(1, 2 * d.priorCount, CV_32F, cv::Scalar(0)), boxes(1, 4 * d.priorCount, CV_32F, cv::Scalar(0));
  // A 160 x 80 input has 600 + 100 + 30 + 18 = 748 priors, and 648 is 600 + (2 * 10 + 4) * 2.
  // Other input sizes keep all scores at zero and so report no plate.
  if (d.priorCount == 748) scores.at<float>(2 * 648 + 1) = 0.8f;
  if (synet) {
    cv::Mat all;
    // Scores go first, then boxes, reshaped to the single column that SYNET delivers.
    cv::hconcat(scores, boxes, all);
    outputs.push_back(all.reshape(1, static_cast<int>(all.total())));
  } else {
    outputs.push_back(scores);
    outputs.push_back(boxes);
  }
}

TEST(PlateRegions, RectanglesAreInFramePixelsRegionByRegion) {
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(64));
  // Both output layouts must lead to the same rectangles.
  for (bool synet : {false, true}) {
    auto net = makeNet(
        0, 0, [synet](const cv::Mat& blob, std::vector<cv::Mat>& outputs) { answerOnePlate(blob, outputs, synet); },
        synet ? NNPreferredBackend::SYNET : NNPreferredBackend::OPENCV);
    // With no regions the network is not run at all.
    EXPECT_TRUE(detectPlatesInRegions(frame, {}, *net).empty());
    EXPECT_TRUE(scripted(*net).blobs.empty());

    const std::vector<cv::Rect> plates =
        detectPlatesInRegions(frame, {{100, 50, 400, 200}, {0, 0, 100, 40}, {200, 100, 400, 200}}, *net);
    // Region (100, 50): box (140, 60)-(220, 140) of the region; the small region finds nothing.
    EXPECT_EQ(plates, (std::vector<cv::Rect>{{240, 110, 80, 80}, {340, 160, 80, 80}}));
    // One pass per region, in the order given, since the input size can differ between regions.
    ASSERT_EQ(scripted(*net).blobs.size(), 3u);
    const cv::Mat& blob = scripted(*net).blobs[0];
    EXPECT_EQ(blob.size[0], 1);
    EXPECT_EQ(blob.size[1], 1);
    EXPECT_EQ(blob.size[2], 80);
    EXPECT_EQ(blob.size[3], 160);
    EXPECT_FLOAT_EQ(blob.ptr<float>()[0], 0.5f);
    // The 100 x 40 region would shrink to 40 x 16, so both sides are raised to 65.
    EXPECT_EQ(scripted(*net).blobs[1].size[2], 65);
    EXPECT_EQ(scripted(*net).blobs[1].size[3], 65);
  }
}

TEST(PlateRegions, OutputsOfTheWrongSizeAreRefused) {
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(64));
  auto net = makeNet(
      0, 0,
      [](const cv::Mat&, std::vector<cv::Mat>& outputs) { outputs.push_back(cv::Mat(100, 1, CV_32F, cv::Scalar(0))); },
      NNPreferredBackend::SYNET);
  // The 200 x 200 region gives an 80 x 80 input with 380 priors, which need 2280 values; the
  // network answers 100.
  EXPECT_THROW(detectPlatesInRegions(frame, {{0, 0, 200, 200}}, *net), std::runtime_error);
}

}  // namespace
}  // namespace ZorvanNumbers
