/*
 * Checks the bounded history of frames, which is filled by push and searched by label. It covers
 * the limit of 100, who owns the pixels, and how empty frames and repeated labels behave.
 */
#include "diagnostics/frame_history.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using namespace ZorvanNumbers;

namespace {

cv::Mat filled(int value) { return cv::Mat(4, 6, CV_8UC1, cv::Scalar(value)); }

TEST(FrameHistory, KeepsTheNewestHundredFrames) {
  FrameHistory history("out");
  for (int i = 1; i <= 100; ++i) history.push(filled(i), static_cast<std::uint64_t>(i));
  EXPECT_EQ(history.size(), 100u);
  EXPECT_EQ(history.find(1).at<unsigned char>(0, 0), 1);
  // The 101st push drops label 1, the oldest; looking up a dropped label gives an empty image.
  history.push(filled(101), 101);
  EXPECT_EQ(history.size(), 100u);
  EXPECT_TRUE(history.find(1).empty());
  EXPECT_EQ(history.find(2).at<unsigned char>(0, 0), 2);
  EXPECT_EQ(history.find(101).at<unsigned char>(0, 0), 101);
  EXPECT_TRUE(FrameHistory("out").find(5).empty());
}

TEST(FrameHistory, StoresPrivateCopiesAndHandsOutSharedPixels) {
  FrameHistory history("out");
  cv::Mat frame = filled(7);
  history.push(frame, 3);
  history.push(filled(9), 3);
  // The caller's image is overwritten after the push, so finding 7 proves the pixels were copied
  // on the way in. On the way out they are shared, and writing 50 changes the stored frame.
  frame.setTo(0);
  cv::Mat found = history.find(3);
  EXPECT_EQ(found.at<unsigned char>(0, 0), 7) << "the older of two equal labels, unchanged by the caller";
  found.setTo(50);
  EXPECT_EQ(history.find(3).at<unsigned char>(0, 0), 50);
}

// The empty frame takes one of the 100 places, so push 101 drops it and label 2 remains.
TEST(FrameHistory, AnEmptyFrameCountsTowardsTheLimit) {
  FrameHistory history("out");
  history.push(cv::Mat(), 1);
  for (int i = 2; i <= 100; ++i) history.push(filled(i), static_cast<std::uint64_t>(i));
  EXPECT_EQ(history.size(), 100u);
  EXPECT_TRUE(history.find(1).empty());
  history.push(filled(101), 101);
  EXPECT_EQ(history.size(), 100u);
  EXPECT_FALSE(history.find(2).empty());
}

}  // namespace
