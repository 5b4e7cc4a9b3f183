/*
 * Checks the grey conversion against OpenCV on random pixels, and which threads see two of the
 * library's settings.
 */
#include "Simd/SimdLib.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <thread>

TEST(SimdLib, BgrToGrayMatchesOpenCvWithinOneLevelAndHonoursStrides) {
  cv::Mat padded(37, 53 + 7, CV_8UC3);
  cv::randu(padded, 0, 256);
  // The view keeps the parent's step: 180 bytes between rows, of which 159 belong to the image.
  cv::Mat bgr = padded.colRange(0, 53);  // rows longer than the image
  cv::Mat expected;
  cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);

  cv::Mat gray(37, 64, CV_8UC1, cv::Scalar(7));
  SimdBgrToGray(bgr.data, 53, 37, bgr.step, gray.data, gray.step);

  cv::Mat diff;
  cv::absdiff(gray.colRange(0, 53), expected, diff);
  double worst = 0;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(cv::countNonZero(gray.colRange(53, 64) != 7), 0) << "wrote past the row";
}

TEST(SimdLib, FastModeIsPerThreadAndThreadNumberIsProcessWide) {
  SimdSetFastMode(SimdTrue);
  SimdSetThreadNumber(3);
  SimdBool other = SimdTrue;
  size_t threads = 0;
  // join() ends the thread before its results are read, so they need no lock.
  std::thread([&] {
    other = SimdGetFastMode();
    threads = SimdGetThreadNumber();
  }).join();
  EXPECT_EQ(SimdGetFastMode(), SimdTrue);
  EXPECT_EQ(other, SimdFalse);
  EXPECT_EQ(threads, 3u);
  // The settings outlive the test, so they are put back for whatever runs next in this process.
  SimdSetFastMode(SimdFalse);
  SimdSetThreadNumber(1);
}
