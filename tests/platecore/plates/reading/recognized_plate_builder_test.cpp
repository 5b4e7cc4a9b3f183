/*
 * Runs buildRecognizedPlate on a synthetic grey frame and checks what it writes into the plate:
 * rectangles, frame size, and the warped, equalised and thumbnail images. The expected images are
 * recomputed with plain OpenCV calls, where the thumbnail starts from the equalised plate, so a
 * changed step or parameter shows up as a nonzero pixel difference. A second case covers a plate
 * outside the frame and the flag that keeps the frame.
 */
#include "plates/recognized_plate_builder.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

cv::Mat patternFrame() {
  cv::Mat frame(200, 300, CV_8UC1);
  // Rows and columns step differently, so a swap of the two shows: (1, 2) holds 13 and (2, 1)
  // holds 17.
  for (int r = 0; r < frame.rows; ++r)
    for (int c = 0; c < frame.cols; ++c) frame.at<uchar>(r, c) = static_cast<uchar>((7 * r + 3 * c) % 200);
  return frame;
}

TEST(RecognizedPlateBuilder, WarpEqualiseThumbnailAndContext) {
  const cv::Mat frame = patternFrame();
  const std::vector<cv::Point2f> corners{{50, 40}, {250, 40}, {250, 90}, {50, 90}};
  RecognizedPlate plate;
  // Text left from an earlier reading has to be cleared by the builder.
  plate.setText("OLD");
  buildRecognizedPlate(plate, {60, 45, 180, 40}, frame, corners, false, {200, 50});

  EXPECT_EQ(plate.rawText(), "");
  EXPECT_EQ(plate.frameWidth, 300);
  EXPECT_EQ(plate.frameHeight, 200);
  EXPECT_TRUE(plate.frame.empty());
  EXPECT_EQ(plate.plateRect, cv::Rect(60, 45, 180, 40));
  EXPECT_EQ(plate.corners, corners);

  // An axis-aligned quadrangle of the warp's own size copies the pixels.
  ASSERT_EQ(plate.warpedPlate.size(), cv::Size(200, 50));
  ASSERT_EQ(plate.warpedPlate.type(), CV_8UC1);
  EXPECT_EQ(cv::norm(plate.warpedPlate, frame(cv::Rect(50, 40, 200, 50)), cv::NORM_INF), 0.0);

  cv::Mat equalized;
  cv::equalizeHist(plate.warpedPlate, equalized);
  EXPECT_EQ(cv::norm(plate.equalizedPlate, equalized, cv::NORM_INF), 0.0);

  cv::Mat thumbnail;
  cv::resize(equalized, thumbnail, {80, 15}, 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(thumbnail, thumbnail, {0, 0}, 1.2);
  ASSERT_EQ(plate.thumbnail.size(), cv::Size(80, 15));
  EXPECT_EQ(cv::norm(plate.thumbnail, thumbnail, cv::NORM_INF), 0.0);

  // Grown by (max(100, 360), max(100, 80)) = (360, 100) and cut to the frame.
  EXPECT_EQ(plate.contextRect, cv::Rect(0, 0, 300, 135));
}

TEST(RecognizedPlateBuilder, KeptFrameSharesPixelsAndOutsideContextIsEmpty) {
  const cv::Mat frame = patternFrame();
  RecognizedPlate plate;
  buildRecognizedPlate(plate, {500, 500, 10, 10}, frame, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, true, {200, 50});
  EXPECT_EQ(plate.frame.data, frame.data);
  // Growing by at least 100 starts the context at 500 - 50 = 450, past both 300 columns and 200
  // rows, so nothing remains.
  EXPECT_EQ(plate.contextRect, cv::Rect());
}

}  // namespace
}  // namespace ZorvanNumbers
