#include "plates/plate_text_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "reading_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing_support::characterLabels;
using testing_support::classOf;
using testing_support::TextRow;

using Decoded = PlateTextReading;

const cv::Mat kPlate(50, 200, CV_8UC1, cv::Scalar(0));

Decoded decode(TextRow row, int inputWidth, int type = 13, const cv::Mat& plate = kPlate) {
  return decodePlateTextRow(inputWidth, characterLabels(), row.values.data(), type, plate);
}

// The outputs of decodePlateText, filled with stale values first.
struct DecodedInto {
  std::vector<cv::Rect> charBoxes{cv::Rect(1, 1, 1, 1)};
  std::vector<std::vector<std::pair<float, std::string>>> charScores{{{0.5f, "Q"}}};
  std::string text = "stale";
};

DecodedInto decodeInto(TextRow row, int type) {
  NetContainer<std::string> net;
  net.params.width = 128;
  net.labels = characterLabels();
  DecodedInto d;
  decodePlateText(net, row.values.data(), type, d.charBoxes, d.charScores, kPlate, d.text);
  return d;
}

TEST(PlateTextDecoder, MeanConfidenceDividesByOneMoreThanThePresentPositions) {
  // Two sure positions give 2 / 3: not read. Three give 3 / 4 = 0.75: read.
  EXPECT_EQ(decode(TextRow(50).sure(3, 'A').sure(9, 'B'), 128).text, "");
  const Decoded three = decode(TextRow(50).sure(3, 'A').sure(9, 'B').sure(20, '7'), 128);
  EXPECT_EQ(three.text, "AB7");
  ASSERT_EQ(three.charScores.size(), 3u);
  EXPECT_EQ(three.charScores[0], (std::vector<std::pair<float, std::string>>{{1.0f, "A"}}));
  // Rejection leaves boxes and scores empty too; a row with nothing present is not read.
  const Decoded none = decode(TextRow(50), 128);
  EXPECT_TRUE(none.text.empty() && none.charBoxes.empty() && none.charScores.empty());
}

TEST(PlateTextDecoder, PresenceOfExactlyOneHalfIsAbsent) {
  TextRow row(50);
  row.run(0, 2, 'X').run(10, 12, 'Y');
  row.sure(6, 'Z').presence(6) = 0.0f;  // logistic(0) = 0.5
  const Decoded d = decode(row, 128);
  EXPECT_EQ(d.text, "XY");
  ASSERT_EQ(d.charBoxes.size(), 2u);
}

TEST(PlateTextDecoder, RunsAreReadAtTheirLowerMiddlePosition) {
  TextRow row(50);
  row.sure(10, 'A').sure(11, 'B').sure(12, 'C').sure(13, 'D');  // even run: position 11
  row.sure(20, 'E').sure(21, 'F').sure(22, 'G');                // odd run: position 21
  row.sure(30, 'H');                                            // one position
  const Decoded d = decode(row, 128);
  EXPECT_EQ(d.text, "BFH");
  // One-line boxes on a 200 x 50 plate: B = 4 pixels a position, width (e - s) * B + B.
  EXPECT_EQ(d.charBoxes, (std::vector<cv::Rect>{{40, 0, 16, 50}, {80, 0, 12, 50}, {120, 0, 4, 50}}));
}

TEST(PlateTextDecoder, BlankWinningTheMiddleGivesAtSignBoxAndScore) {
  TextRow row(50);
  row.run(0, 3, '1').run(10, 13, '2');
  // Position 21 is the middle of 20..22; there the blank beats "5" (e^5 against e^4).
  row.run(20, 22, '3');
  row.logit(21, classOf('3')) = 0.0f;
  row.logit(21, classOf('5')) = 4.0f;
  row.logit(21, 36) = 5.0f;
  Decoded d = decode(row, 128);
  EXPECT_EQ(d.text, "12@");
  ASSERT_EQ(d.charScores.size(), 3u);
  EXPECT_EQ(d.charScores[2][0].second, "@");
  const float blank = std::exp(5.0f) / (std::exp(5.0f) + std::exp(4.0f) + 35.0f);
  EXPECT_NEAR(d.charScores[2][0].first, blank, 1e-5);
  EXPECT_EQ(d.charBoxes.size(), 3u);

  // The sum keeps the non-blank probability (here about 0.27): with only one sure run besides,
  // the mean falls below 0.75 although the blank itself is likely.
  TextRow weak(50);
  weak.run(0, 2, '1');
  weak.presence(21) = 20.0f;
  weak.logit(21, classOf('5')) = 4.0f;
  weak.logit(21, 36) = 5.0f;
  EXPECT_EQ(decode(weak, 128).text, "");
}

TEST(PlateTextDecoder, TwoLineBoxesFoldOntoTwoLines) {
  TextRow row(80);
  row.run(10, 13, 'A').run(50, 53, 'B');
  const Decoded d = decode(row, 120);
  EXPECT_EQ(d.text, "AB");
  EXPECT_EQ(d.charBoxes, (std::vector<cv::Rect>{{50, 0, 20, 25}, {50, 25, 20, 25}}));
}

TEST(PlateTextDecoder, PlateTypeZeroIsNeverReadAndOutputsAreCleared) {
  const Decoded d = decode(TextRow(50).run(0, 9, 'A'), 128, 0);
  EXPECT_TRUE(d.text.empty() && d.charBoxes.empty() && d.charScores.empty());
  const DecodedInto into = decodeInto(TextRow(50).run(0, 9, 'A'), 0);
  EXPECT_TRUE(into.text.empty() && into.charBoxes.empty() && into.charScores.empty());
}

TEST(PlateTextDecoder, DecodeIntoOutputsReplacesStaleValues) {
  const DecodedInto d = decodeInto(TextRow(50).run(0, 3, 'A').run(10, 13, 'B').run(20, 23, '7'), 13);
  EXPECT_EQ(d.text, "AB7");
  EXPECT_EQ(d.charBoxes.size(), 3u);
  ASSERT_EQ(d.charScores.size(), 3u);
  EXPECT_EQ(d.charScores[0][0].second, "A");
}

TEST(PlateTextDecoder, ProbabilitiesAreWrittenBackInPlace) {
  TextRow row(50);
  row.run(0, 3, 'K');
  row.logit(7, 0) = 1000.0f;  // large logits stay finite
  decodePlateTextRow(128, characterLabels(), row.values.data(), 13, kPlate);
  EXPECT_FLOAT_EQ(row.presence(0), 1.0f);
  EXPECT_NEAR(row.presence(5), 1.0f / (std::exp(20.0f) + 1.0f), 1e-12);
  EXPECT_FLOAT_EQ(row.logit(0, classOf('K')), 1.0f);
  EXPECT_FLOAT_EQ(row.logit(7, 0), 1.0f);
  float sum = 0.0f;
  for (int k = 0; k < 37; ++k) sum += row.logit(9, k);
  EXPECT_NEAR(sum, 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(row.logit(9, 36), 1.0f / 37);
}

}  // namespace
}  // namespace ZorvanNumbers
