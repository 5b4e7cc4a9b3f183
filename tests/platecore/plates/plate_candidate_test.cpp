/*
 * Tests the value types that hold one plate observation. Text set on a candidate is kept raw and
 * in a form without the blank sign, while character scores and corners are filled in directly and
 * summarised by methods. The last test follows a recognised plate through a copy and a conversion
 * to its base type.
 */
#include "plates/plate_candidate.h"

#include <gtest/gtest.h>

#include "plates/plate_box.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {
namespace {

TEST(PlateCandidateTest, DefaultIsEmpty) {
  PlateCandidate c;
  EXPECT_TRUE(c.text().empty());
  EXPECT_TRUE(c.rawText().empty());
  EXPECT_TRUE(c.hasNoRawText());
  EXPECT_TRUE(c.frame.empty());
  EXPECT_EQ(c.plateRect, cv::Rect());
  EXPECT_EQ(c.contextRect, cv::Rect());
  // Room for the four corners is reserved before there are any.
  EXPECT_GE(c.corners.capacity(), 4u);
  EXPECT_EQ(c.meanCharConfidence(), 0.0f);
  EXPECT_EQ(c.minCharConfidence(), 0.0f);
  EXPECT_EQ(c.countLowConfidenceChars(), 0.0f);
  EXPECT_EQ(c.cornersBoundingRect(), cv::Rect());

  PlateBox box;
  EXPECT_EQ(box.score, 0.0f);
}

TEST(PlateCandidateTest, SetTextDropsBlanksFromCleanText) {
  PlateCandidate c;
  c.setText("A@12@3");
  EXPECT_EQ(c.rawText(), "A@12@3");
  EXPECT_EQ(c.text(), "A123");
  c.setText("@@");
  EXPECT_EQ(c.text(), "");
  // Raw text of blanks alone still counts as present, although the clean text is empty.
  EXPECT_FALSE(c.hasNoRawText());
}

TEST(PlateCandidateTest, CharacterConfidences) {
  PlateCandidate c;
  c.setText("A");
  c.charScores = {{{0.5f, "A"}}};
  EXPECT_FLOAT_EQ(c.meanCharConfidence(), 0.5f);
  EXPECT_FLOAT_EQ(c.minCharConfidence(), 0.5f);
  EXPECT_EQ(c.countLowConfidenceChars(), 1.0f);
  c.setText("@");
  EXPECT_EQ(c.countLowConfidenceChars(), 0.0f);  // a blank never counts

  c.setText("AB@C");
  // Mean and minimum read the first alternative of each character, or the 0.05 would be the
  // minimum. The blank takes part in both: 2.5 / 4 = 0.625.
  c.charScores = {{{0.9f, "A"}, {0.05f, "4"}}, {{0.7f, "B"}}, {{0.1f, "@"}}, {{0.8f, "C"}}};
  EXPECT_FLOAT_EQ(c.meanCharConfidence(), (0.9f + 0.7f + 0.1f + 0.8f) / 4.0f);
  EXPECT_FLOAT_EQ(c.minCharConfidence(), 0.1f);
  // 0.7f lies just below 0.7 in double precision and counts as low.
  EXPECT_EQ(c.countLowConfidenceChars(), 1.0f);

  // Scores above 1 never raise the minimum above 1.
  c.charScores = {{{1.5f, "A"}}};
  EXPECT_FLOAT_EQ(c.minCharConfidence(), 1.0f);
}

TEST(PlateCandidateTest, CornersCentreAndBoundingRect) {
  PlateCandidate c;
  c.frameWidth = 200;
  c.frameHeight = 100;
  c.corners = {{10, 20}, {50, 20}, {50, 30}, {10, 30}};
  EXPECT_EQ(c.cornersCenter(), cv::Point2f(30, 25));
  // Before clipping the grown box starts at x = -5; cut to the frame it is (0, 13, 66, 25).
  EXPECT_EQ(c.cornersBoundingRect(), cv::Rect(-5, 13, 71, 25) & cv::Rect(0, 0, 200, 100));
  EXPECT_EQ(c.cornersBoundingRect().x, 0);  // clipped at the left edge

  c.corners = {{500, 500}, {540, 500}, {540, 510}, {500, 510}};
  EXPECT_EQ(c.cornersBoundingRect(), cv::Rect());

  c.corners.clear();
  EXPECT_EQ(c.cornersCenter(), cv::Point2f(0, 0));
}

TEST(RecognizedPlateTest, CopiesSharePixelsAndSliceToCandidate) {
  RecognizedPlate plate;
  plate.thumbnail = cv::Mat::zeros(15, 80, CV_8UC1);
  plate.setText("A123BC77");
  RecognizedPlate copy = plate;
  // Copying a cv::Mat copies its header, so a write through the copy shows in the original.
  copy.thumbnail.at<uchar>(3, 4) = 200;
  EXPECT_EQ(plate.thumbnail.at<uchar>(3, 4), 200);

  const PlateCandidate candidate = plate;
  EXPECT_EQ(candidate.text(), "A123BC77");
}

}  // namespace
}  // namespace ZorvanNumbers
