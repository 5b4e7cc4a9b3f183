/*
 * Follows car detections from raw network numbers to the final list. Most tests write a few scores
 * and offsets into otherwise zero arrays, decode them against the prior box table and compare the
 * resulting pixel rectangles. Others feed a ready-made detection table, or call the merging and
 * crowd steps directly on hand-written boxes. The last tests go through detectCars, once with a
 * back end that returns fixed values and once with empty frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "inference/backend.h"
#include "vehicles/car_detector.h"
#include "vehicles/car_detector_prior_boxes.h"

using namespace ZorvanNumbers;

namespace {

// Offsets and scores have the same length because each prior has four box values and also four
// class scores.
constexpr int kValues = 5376 * 4;

// Prior of the 16 x 16 grid at cell (x, y) with size 4 + s.
int prior16(int x, int y, int s) { return 4096 + (y * 16 + x) * 5 + s; }

// The matrices are views of the vectors and copy nothing. A value written between two decode calls
// is therefore seen by the second, and the struct must outlive the matrices.
struct Outputs {
  std::vector<float> offsets = std::vector<float>(kValues, 0.0f);
  std::vector<float> scores = std::vector<float>(kValues, 0.0f);
  cv::Mat offsetMat() { return cv::Mat(kValues, 1, CV_32F, offsets.data()); }
  cv::Mat scoreMat() { return cv::Mat(kValues, 1, CV_32F, scores.data()); }
};

class CarDetectorDecoding : public ::testing::Test {
 protected:
  // The order matters: a label's position is its class index, so the score of class c for prior p
  // is at 4 * p + c.
  void SetUp() override { net.labels = {"car", "person", "motorcycle", "background"}; }
  // The frame's pixels are never filled in; the tests depend on its size, which turns relative
  // coordinates into pixels.
  std::vector<CarDetection> decode(Outputs& out, cv::Size frame = cv::Size(1000, 1000)) {
    return detector.decodeCarDetections(out.offsetMat(), out.scoreMat(), cv::Mat(frame, CV_8UC1), net);
  }
  CarDetector detector;
  NetContainer<std::string> net;
};

}  // namespace

TEST_F(CarDetectorDecoding, ThresholdsAreStrictAndOtherClassesSkipped) {
  Outputs out;
  out.scores[4 * prior16(8, 8, 0) + 0] = 0.85f;   // equal to the car threshold: dropped
  out.scores[4 * prior16(2, 2, 0) + 1] = 0.99f;   // person: never reported
  out.scores[4 * prior16(2, 12, 0) + 3] = 0.99f;  // background
  EXPECT_TRUE(decode(out).empty());
  out.scores[4 * prior16(8, 8, 0) + 0] = 0.86f;
  const std::vector<CarDetection> found = decode(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "car");
  EXPECT_FLOAT_EQ(found[0].score, 0.86f);
  // Zero offsets give the prior box itself in frame pixels.
  const float* box = &carDetectorPriorBoxes()[4 * prior16(8, 8, 0)];
  EXPECT_NEAR(found[0].rect.x, 1000 * box[0], 1.0);
  EXPECT_NEAR(found[0].rect.y, 1000 * box[1], 1.0);
  // The far edge gets a wider tolerance because it is the sum of an integer origin and an integer
  // size, each with its own rounding.
  EXPECT_NEAR(found[0].rect.br().x, 1000 * box[2], 2.0);
  EXPECT_NEAR(found[0].rect.br().y, 1000 * box[3], 2.0);
}

TEST_F(CarDetectorDecoding, OffsetsMoveAndScaleThePrior) {
  Outputs out;
  const int p = prior16(8, 8, 0);
  out.scores[4 * p] = 0.9f;
  // Offsets are scaled by the prior's variances, 0.1 for the centre and 0.2 for the size, and the
  // size goes through an exponential. The prior is about 0.2026 wide, so in a 1000 pixel frame the
  // centre moves from 531 to about 551.5 and the width grows from about 203 to 405.
  out.offsets[4 * p + 0] = 1.0f;                   // centre moves by 0.1 of the prior width
  out.offsets[4 * p + 2] = std::log(2.0f) / 0.2f;  // width doubles
  const std::vector<CarDetection> found = decode(out);
  ASSERT_EQ(found.size(), 1u);
  const float* box = &carDetectorPriorBoxes()[4 * p];
  const float pw = box[2] - box[0];
  EXPECT_NEAR(found[0].rect.width, 1000 * 2 * pw, 2.0);
  EXPECT_NEAR(found[0].rect.x + found[0].rect.width * 0.5, 1000 * ((box[0] + box[2]) * 0.5 + 0.1 * pw), 2.0);
}

TEST_F(CarDetectorDecoding, BoxesAreClippedAndSmallOnesDropped) {
  Outputs out;
  out.scores[4 * prior16(15, 8, 0)] = 0.9f;  // reaches past the right edge
  out.scores[4 * prior16(0, 2, 0)] = 0.9f;   // starts left of the frame
  std::vector<CarDetection> found = decode(out);
  ASSERT_EQ(found.size(), 2u);
  for (const CarDetection& d : found) {
    EXPECT_GE(d.rect.x, 0);
    EXPECT_LE(d.rect.br().x, 999);
  }
  // The left box comes first although its score was written second: its prior is 4256, the right
  // one's is 4811. The right edge stops at 999, the last pixel column, not at the frame width.
  EXPECT_EQ(found[0].rect.x, 0);
  EXPECT_EQ(found[1].rect.br().x, 999);
  // In a 100 x 100 frame the same priors are at most 20 pixels: nothing survives.
  EXPECT_TRUE(decode(out, cv::Size(100, 100)).empty());
}

TEST_F(CarDetectorDecoding, BoxesBeyondAnyFrameAreClippedAndNonNumbersDropped) {
  Outputs out;
  const int huge = prior16(8, 8, 0);
  out.scores[4 * huge] = 0.9f;
  // exp(95 * 0.2) is about 1.8e8, times the prior width of 0.2026. In pixels that is about 3.6e10,
  // so the limits must be applied while the value is still floating point; converting it to int
  // first would be undefined behaviour.
  out.offsets[4 * huge + 2] = 95.0f;  // about 3.6e7 frame widths wide: far beyond int in pixels
  const int notANumber = prior16(2, 2, 0);
  out.scores[4 * notANumber] = 0.9f;
  // A centre that is not a number gives the box no position at all, so it has to be dropped, not
  // clipped to the frame.
  out.offsets[4 * notANumber] = std::nanf("");
  const int infinite = prior16(2, 13, 0);
  out.scores[4 * infinite] = 0.9f;
  // This offset moves the centre in y, so neither the top nor the bottom edge is finite.
  out.offsets[4 * infinite + 1] = std::numeric_limits<float>::infinity();
  const std::vector<CarDetection> found = decode(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rect.x, 0);
  EXPECT_EQ(found[0].rect.br().x, 999);
  const float* box = &carDetectorPriorBoxes()[4 * huge];
  // Only the width offset was changed, so the top edge is still the prior's own.
  EXPECT_NEAR(found[0].rect.y, 1000 * box[1], 1.0);
}

TEST_F(CarDetectorDecoding, CarAndMotorcycleOfOnePriorSuppressEachOther) {
  struct Case {
    float car;
    float motorcycle;
    const char* survivor;
  };
  // Both classes share the prior's single set of offsets, so their boxes coincide and only the
  // scores decide. The third case fixes the tie: at equal scores the motorcycle stays.
  const Case cases[] = {{0.9f, 0.5f, "car"}, {0.9f, 0.95f, "motorcycle"}, {0.9f, 0.9f, "motorcycle"}};
  for (const Case& c : cases) {
    Outputs out;
    out.scores[4 * prior16(8, 8, 0) + 0] = c.car;
    out.scores[4 * prior16(8, 8, 0) + 2] = c.motorcycle;
    const std::vector<CarDetection> found = decode(out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, c.survivor);
  }
}

TEST_F(CarDetectorDecoding, DetectionOutTableAcceptsEqualConfidence) {
  // A row holds seven values; here the second is the class index, the third the score and the last
  // four the relative corners. The 196 unused rows stay zero, which reads as a car with score 0
  // and falls below the threshold.
  std::vector<float> table(200 * 7, 0.0f);
  const float rows[][7] = {{0, 0, 0.85f, 0.1f, 0.1f, 0.3f, 0.3f},    // car at the threshold: kept
                           {0, 2, 0.35f, 0.5f, 0.5f, 0.75f, 0.75f},  // motorcycle at the threshold
                           {0, 1, 0.99f, 0.1f, 0.6f, 0.3f, 0.9f},    // person
                           {0, 0, 0.84f, 0.6f, 0.1f, 0.9f, 0.3f}};   // below
  for (int r = 0; r < 4; ++r) std::copy(rows[r], rows[r] + 7, table.begin() + 7 * r);
  const std::vector<CarDetection> found =
      detector.decodeCarDetectionOut(cv::Mat(200, 7, CV_32F, table.data()), cv::Mat(1000, 1000, CV_8UC1), net);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].label, "car");
  EXPECT_EQ(found[1].label, "motorcycle");
  // 0.5 and 0.75 are exact in binary, so 500 and 750 come out without rounding and the rectangle
  // can be compared exactly.
  EXPECT_EQ(found[1].rect, cv::Rect(500, 500, 250, 250));
}

TEST(CarDetectorCleaning, MergingTakesTheUnionAndTheBetterDetection) {
  std::vector<CarDetection> d = {{cv::Rect(0, 0, 100, 100), 0.9f, "car"},
                                 {cv::Rect(20, 0, 100, 100), 0.95f, "motorcycle"},
                                 {cv::Rect(500, 500, 50, 50), 0.9f, "car"}};
  // The first two boxes share 80 x 100 pixels out of a combined 120 x 100, a ratio of about 0.67,
  // so they merge. The result takes the label and score of the 0.95 detection, but a rectangle
  // covering both.
  CarDetector::mergeOverlappingDetections(d);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].rect, cv::Rect(0, 0, 120, 100));
  EXPECT_EQ(d[0].label, "motorcycle");
  EXPECT_FLOAT_EQ(d[0].score, 0.95f);

  std::vector<CarDetection> apart = {{cv::Rect(0, 0, 100, 100), 0.9f, "car"}, {cv::Rect(70, 0, 100, 100), 0.9f, "car"}};
  CarDetector::mergeOverlappingDetections(apart);  // 30 x 100 over 170 x 100: below 0.4
  // The ratio here is 3000 / 17000, about 0.18.
  EXPECT_EQ(apart.size(), 2u);
}

TEST(CarDetectorCleaning, CrowdBoxesAreRemoved) {
  std::vector<CarDetection> three = {{cv::Rect(0, 0, 400, 400), 0.9f, "car"},
                                     {cv::Rect(10, 10, 50, 50), 0.9f, "car"},
                                     {cv::Rect(100, 100, 50, 50), 0.9f, "car"},
                                     {cv::Rect(200, 200, 50, 50), 0.9f, "car"}};
  // Copied before the first call, because the cleaning edits its argument in place.
  std::vector<CarDetection> four = three;
  CarDetector::removeCrowdDetections(three);
  EXPECT_EQ(three.size(), 4u);  // count 4.0 stays
  // Three boxes inside the large one, plus the large one itself, make the 4.0 that is still
  // accepted. A fourth takes the count to 5, and only the enclosing box is removed.
  four.push_back({cv::Rect(300, 300, 50, 50), 0.9f, "car"});
  CarDetector::removeCrowdDetections(four);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0].rect, cv::Rect(10, 10, 50, 50));
}

namespace {

// One output: the offsets, then the scores, then values the decoding does not read.
class SingleOutputBackend : public Backend {
 public:
  explicit SingleOutputBackend(const NetParams& params) : Backend(params) {
    loaded = true;
    kind = NNPreferredBackend::OPENCV;
  }
  void forward(const cv::Mat&, std::vector<cv::Mat>& outputs) override {
    // 2 * 21504 + 8 = 43016 values: eight more than the prior table's 43008, so a reader cannot
    // assume equal lengths.
    cv::Mat values(1, 2 * kValues + 8, CV_32F, cv::Scalar(0));
    // The scores start right after the 21504 offsets, and adding no class index selects the car.
    // With zero offsets, the prior box itself is reported.
    values.at<float>(kValues + 4 * prior16(8, 8, 0)) = 0.9f;
    outputs.push_back(values);
  }
};

}  // namespace

TEST(CarDetectorOutputs, ASingleOutputLongerThanThePriorTableIsRead) {
  NetContainer<std::string> net;
  net.params.width = 512;
  net.params.height = 512;
  net.labels = {"car", "person", "motorcycle", "background"};
  net.backend = std::make_shared<SingleOutputBackend>(net.params);
  CarDetector detector;
  const std::vector<CarDetection> found =
      detector.detectCars(cv::Mat(1000, 1000, CV_8UC1, cv::Scalar(0)), cv::Mat(), net);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "car");
}

TEST(CarDetectorCleaning, EmptyFrameRunsNoNetwork) {
  CarDetector detector;
  NetContainer<std::string> net;  // no back end: a forward pass would crash
  EXPECT_TRUE(detector.detectCars(cv::Mat(), cv::Mat(), net).empty());
  // This matrix has 640 columns but no rows, so a check of the width alone would let it through.
  EXPECT_TRUE(detector.detectCars(cv::Mat(0, 640, CV_8UC1), cv::Mat(), net).empty());
}
