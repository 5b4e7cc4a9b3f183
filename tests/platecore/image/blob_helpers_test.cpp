/*
 * Checks that imageToBlob turns an 8-bit grey image into a scaled float blob of 1 x 1 x rows x
 * columns, sampling down for a smaller target, and pins the results of three tuning functions.
 */
#include "image/image_to_blob.h"
#include "image/tuning_constants.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace ZorvanNumbers {
namespace {

TEST(ImageToBlob, SameSizeScalesValuesIntoFourDimensions) {
  cv::Mat image(480, 640, CV_8UC1);
  cv::randu(image, 0, 256);
  // Known values at both ends pin the scaling and the pixel order: 255 / 128 is 1.9921875, the
  // highest possible result, and 128 / 128 is 1.
  image.at<uchar>(0, 0) = 255;
  image.at<uchar>(479, 639) = 128;
  const cv::Mat blob = imageToBlob(image, 1.0f / 128, cv::Size(640, 480));
  ASSERT_EQ(blob.dims, 4);
  EXPECT_EQ(blob.size[0], 1);
  EXPECT_EQ(blob.size[1], 1);
  EXPECT_EQ(blob.size[2], 480);
  EXPECT_EQ(blob.size[3], 640);
  EXPECT_EQ(blob.type(), CV_32F);
  double lo = 0, hi = 0;
  cv::minMaxLoc(blob.reshape(1, 480), &lo, &hi);
  EXPECT_GE(lo, 0.0);
  EXPECT_LT(hi, 2.0);
  EXPECT_FLOAT_EQ(blob.ptr<float>()[0], 255.0f / 128);
  EXPECT_FLOAT_EQ(blob.ptr<float>()[480 * 640 - 1], 1.0f);
}

TEST(ImageToBlob, SmallerTargetSamplesNearestNeighbourAndLeavesTheImage) {
  cv::Mat image(480, 640, CV_8UC1);
  // Neighbours differ by 1 down a column and by 3 along a row (modulo 251), so sampling the pixel
  // next to the right one shows.
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) image.at<uchar>(r, c) = static_cast<uchar>((r + 3 * c) % 251);
  const cv::Mat before = image.clone();
  const cv::Mat blob = imageToBlob(image, 1.0f, cv::Size(320, 240));
  ASSERT_EQ(blob.size[2], 240);
  ASSERT_EQ(blob.size[3], 320);
  const float* v = blob.ptr<float>();
  // Halving by nearest neighbour takes the even rows and columns.
  for (int r : {0, 17, 239})
    for (int c : {0, 101, 319}) EXPECT_EQ(v[r * 320 + c], image.at<uchar>(2 * r, 2 * c)) << r << "," << c;
  EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
}

TEST(TuningConstants, FixedValues) {
  // Asked twice, so that a value changing after the first call would show.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(plateCornerRefinementRounds(), 2u);
    EXPECT_FALSE(keepTrackTextHistory());
    EXPECT_EQ(maxTotalVehicleTrackHistory(), 500u);
  }
}

}  // namespace
}  // namespace ZorvanNumbers
