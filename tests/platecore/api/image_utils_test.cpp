/*
 * Checks the image helpers on tiny synthetic images whose results can be worked out by hand:
 * straightening a quadrangle, projection profiles, drawing a profile as bars, and hashing. The
 * tests are independent of each other. projectionProfile returns a single-row float matrix for
 * columns and rows alike, which is also the shape profileImage is given here.
 */
#include "api/image_utils.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using namespace ZorvanNumbers;

TEST(ImageUtils, RectifyQuadMapsCornersOntoTheOutput) {
  cv::Mat image(40, 60, CV_8U, cv::Scalar(0));
  image(cv::Rect(10, 10, 20, 10)).setTo(200);
  // The corners run clockwise from the top left and enclose just the area set to 200. Stretching
  // 20 by 10 to 40 by 20 keeps the probed points inside it with either interpolation.
  const std::vector<cv::Point2f> quad = {{10, 10}, {30, 10}, {30, 20}, {10, 20}};
  for (bool linear : {true, false}) {
    const cv::Mat out = rectifyQuad(image, quad, cv::Size(40, 20), linear);
    ASSERT_EQ(out.size(), cv::Size(40, 20));
    EXPECT_EQ(out.at<std::uint8_t>(10, 20), 200);
    EXPECT_EQ(out.at<std::uint8_t>(2, 2), 200);
  }
  // A quadrangle outside the image is filled with the zero border.
  const std::vector<cv::Point2f> outside = {{100, 100}, {120, 100}, {120, 110}, {100, 110}};
  EXPECT_EQ(cv::countNonZero(rectifyQuad(image, outside, cv::Size(8, 4), true)), 0);
}

TEST(ImageUtils, ProjectionProfileIsNormalisedByItsLargestSum) {
  cv::Mat image(2, 3, CV_8U, cv::Scalar(0));
  image.at<std::uint8_t>(0, 0) = 10;
  image.at<std::uint8_t>(1, 0) = 10;
  image.at<std::uint8_t>(0, 2) = 5;
  const cv::Mat columns = projectionProfile(image, true);
  ASSERT_EQ(columns.size(), cv::Size(3, 1));
  // The column sums are 20, 0 and 5; divided by the largest they give 1, 0 and 0.25.
  EXPECT_FLOAT_EQ(columns.at<float>(0), 1.0f);
  EXPECT_FLOAT_EQ(columns.at<float>(1), 0.0f);
  EXPECT_FLOAT_EQ(columns.at<float>(2), 0.25f);
  const cv::Mat rows = projectionProfile(image, false);
  ASSERT_EQ(rows.size(), cv::Size(2, 1));
  // The row sums are 15 and 10, so the second value is 10 / 15.
  EXPECT_FLOAT_EQ(rows.at<float>(0), 1.0f);
  EXPECT_FLOAT_EQ(rows.at<float>(1), 10.0f / 15.0f);
  // A black image has a largest sum of 0. The profile must stay zero, since a NaN from 0 / 0 would
  // count as nonzero.
  EXPECT_EQ(cv::countNonZero(projectionProfile(cv::Mat(3, 3, CV_8U, cv::Scalar(0)), true)), 0);
}

TEST(ImageUtils, ProfileImageBarsRoundHalfToEven) {
  const cv::Mat profile = (cv::Mat_<float>(1, 4) << 0.125f, 0.375f, 2.0f, -1.0f);  // 0.5, 1.5, 8, -4 of 4
  // Half to even takes 0.5 down to 0 and 1.5 up to 2. The 8 is cut to the full height of 4, and
  // the negative value draws nothing.
  const cv::Mat vertical = profileImage(profile, true, 4, 255);
  ASSERT_EQ(vertical.size(), cv::Size(4, 4));
  EXPECT_EQ(cv::countNonZero(vertical.col(0)), 0);
  EXPECT_EQ(cv::countNonZero(vertical.col(1)), 2);
  EXPECT_EQ(cv::countNonZero(vertical.col(2)), 4);
  EXPECT_EQ(cv::countNonZero(vertical.col(3)), 0);
  // Vertical bars hang from the top edge, so the bar of length 2 covers rows 0 and 1.
  EXPECT_EQ(vertical.at<std::uint8_t>(0, 1), 255);
  EXPECT_EQ(vertical.at<std::uint8_t>(2, 1), 0);
  const cv::Mat horizontal = profileImage(profile, false, 4, 7);
  ASSERT_EQ(horizontal.size(), cv::Size(4, 4));
  // Horizontal bars start at the left edge: row 1 is filled in columns 0 and 1.
  EXPECT_EQ(horizontal.at<std::uint8_t>(1, 1), 7);
  EXPECT_EQ(horizontal.at<std::uint8_t>(1, 2), 0);
}

TEST(ImageUtils, ImageHashSamplesPixels) {
  constexpr std::uint64_t kHashOfZeroDigit = 0xaf63ad4c86019caful;  // FNV-1a of "0"
  // An empty image and a four-channel one give the same fixed hash, so the hash cannot tell them
  // apart.
  EXPECT_EQ(imageHash(cv::Mat()), kHashOfZeroDigit);
  EXPECT_EQ(imageHash(cv::Mat(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4))), kHashOfZeroDigit);

  const cv::Mat grey(10, 10, CV_8U, cv::Scalar(9));
  cv::Mat other = grey.clone();
  EXPECT_EQ(imageHash(grey), imageHash(other));
  // The changed pixel has to be one the hash samples, or the two hashes would stay equal.
  other.at<std::uint8_t>(5, 5) = 1;
  EXPECT_NE(imageHash(grey), imageHash(other));

  // A three-channel pixel counts as its byte sum modulo 256.
  const cv::Mat colour(1, 1, CV_8UC3, cv::Scalar(200, 100, 1));
  // 200 + 100 + 1 = 301, and 301 - 256 = 45.
  const cv::Mat single(1, 1, CV_8U, cv::Scalar(45));
  EXPECT_EQ(imageHash(colour), imageHash(single));
}
