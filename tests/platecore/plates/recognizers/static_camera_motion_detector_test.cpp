/*
 * Checks the motion detector for a fixed camera, first through its helper functions and then as a
 * whole. A frame is reduced to one pixel per 5 x 5 cell, changes against the previous frame and a
 * kept background become rectangles, and those large enough are scaled back to frame pixels. The
 * background follows the scene except around moving objects. State passes from call to call, so
 * the order of the detect() calls in each detector test is part of what it checks.
 */
#include "plates/static_camera_motion_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

using namespace ZorvanNumbers;

namespace {

// Width, then height, in full frame pixels; a region has to be larger than both.
const cv::Size kMinSize(40, 10);

// Takes width before height, while the cv::Mat constructor wants rows first, hence the swap.
cv::Mat plainFrame(int width, int height, int value) { return cv::Mat(height, width, CV_8UC1, cv::Scalar(value)); }

// Clones first because copies of a cv::Mat share their pixels; painting without it would alter the
// frame that the test still uses as the empty scene.
cv::Mat withBlock(const cv::Mat& frame, const cv::Rect& block, int value) {
  cv::Mat out = frame.clone();
  out(block).setTo(value);
  return out;
}

// The whole rectangle must lie inside a single region. Two regions that cover it only together do
// not count.
bool covers(const std::vector<cv::Rect>& regions, const cv::Rect& rect) {
  for (const cv::Rect& region : regions) {
    if ((region & rect) == rect) return true;
  }
  return false;
}

}  // namespace

TEST(DownscaleFrame, AveragesFourPixelsOfEachFiveByFiveCell) {
  // Neither side is a multiple of five: 23 x 17 gives 4 x 3 cells, and columns 20 to 22 and rows
  // 15 and 16 are left out.
  cv::Mat frame(17, 23, CV_8UC1);
  cv::randu(frame, 0, 256);
  const cv::Mat small = downscaleFrame(frame);
  ASSERT_EQ(small.rows, 3);
  ASSERT_EQ(small.cols, 4);
  for (int i = 0; i < small.rows; ++i) {
    for (int j = 0; j < small.cols; ++j) {
      // In the first cell these are the pixels at rows and columns 1 and 3. The shift rounds down,
      // so a sum of 7 gives 1.
      const int sum = frame.at<uchar>(5 * i + 1, 5 * j + 1) + frame.at<uchar>(5 * i + 1, 5 * j + 3) +
                      frame.at<uchar>(5 * i + 3, 5 * j + 1) + frame.at<uchar>(5 * i + 3, 5 * j + 3);
      EXPECT_EQ(small.at<uchar>(i, j), sum >> 2) << i << "," << j;
    }
  }
}

TEST(DownscaleFrame, FramesSmallerThanFivePixelsGiveNothing) {
  const cv::Mat small = downscaleFrame(plainFrame(4, 30, 9));
  // A width of 4 holds no full cell while a height of 30 holds six, so the result is empty but
  // keeps its row count.
  EXPECT_EQ(small.cols, 0);
  EXPECT_EQ(small.rows, 6);
}

TEST(ContoursToRects, TracesEveryThirdRowAndStretchesBack) {
  cv::Mat mask = cv::Mat::zeros(30, 20, CV_8UC1);
  mask(cv::Rect(2, 3, 5, 7)).setTo(255);  // rows 3..9: traced rows 3, 6, 9
  std::vector<cv::Rect> rects;
  contoursToRects(mask, rects, 0);
  ASSERT_EQ(rects.size(), 1u);
  // Three traced rows stretch back to (3 - 1) * 3 + 1 = 7 rows, starting at row 3.
  EXPECT_EQ(rects[0], cv::Rect(2, 3, 5, 7));
  contoursToRects(mask, rects, 2);
  ASSERT_EQ(rects.size(), 1u);
  // The last argument is added to the height, 7 + 2 = 9. The list still has one entry, so each
  // call replaces its content.
  EXPECT_EQ(rects[0], cv::Rect(2, 3, 5, 9));

  // A blob between traced rows is not seen.
  cv::Mat thin = cv::Mat::zeros(30, 20, CV_8UC1);
  // Rows 4 and 5 fall between the traced rows 3 and 6.
  thin(cv::Rect(2, 4, 5, 2)).setTo(255);
  contoursToRects(thin, rects, 2);
  EXPECT_TRUE(rects.empty());
}

TEST(MotionRegionFromReduced, BothSidesMustExceedTheMinimumSize) {
  const cv::Size frame(400, 300);
  struct Case {
    cv::Rect reduced;
    bool kept;
    cv::Rect region;
  };
  const Case cases[] = {
      {cv::Rect(10, 10, 8, 2), false, {}},                         // 40 x 10: not larger
      {cv::Rect(10, 10, 9, 2), false, {}},                         // 45 x 10
      {cv::Rect(10, 10, 8, 3), false, {}},                         // 40 x 15
      {cv::Rect(10, 10, 9, 3), true, cv::Rect(45, 45, 55, 25)},    // 45 x 15 grown about its centre
      {cv::Rect(0, 0, 9, 3), true, cv::Rect(0, 0, 50, 20)},        // clipped at the top-left corner
      {cv::Rect(72, 57, 9, 3), true, cv::Rect(355, 280, 45, 20)},  // clipped at the bottom-right corner
  };
  for (const Case& c : cases) {
    cv::Rect region;
    EXPECT_EQ(motionRegionFromReduced(c.reduced, kMinSize, frame, region), c.kept) << c.reduced;
    if (c.kept) {
      EXPECT_EQ(region, c.region) << c.reduced;
    }
  }
}

TEST(UpdateBackground, MovingRectanglesKeepTheOldBackground) {
  cv::Mat background = plainFrame(40, 30, 50);
  const cv::Mat current = plainFrame(40, 30, 60);
  cv::Mat mask;
  updateBackground(background, current, mask, {cv::Rect(10, 10, 4, 4), cv::Rect(12, 12, 4, 4)});
  ASSERT_EQ(mask.size(), background.size());
  // Merged into (10, 10, 6, 6), grown by 5 on every side.
  const cv::Rect frozen(5, 5, 16, 16);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = frozen.contains(cv::Point(x, y));
      EXPECT_EQ(background.at<uchar>(y, x), inside ? 50 : 60) << x << "," << y;
      EXPECT_EQ(mask.at<uchar>(y, x), inside ? 0 : 255);
    }
  }
  // Without rectangles the whole background is taken from the current frame, so the area frozen by
  // the previous call is not remembered.
  updateBackground(background, current, mask, {});
  EXPECT_EQ(cv::countNonZero(background != 60), 0);
}

TEST(StaticVideoCameraMotionDetector, FirstCallGivesTheWholeFrameThenNothingForTheSameFrame) {
  StaticVideoCameraMotionDetector detector(kMinSize);
  // Starts with an unrelated rectangle to show that detect() replaces the list and does not add to
  // it.
  std::vector<cv::Rect> regions{cv::Rect(1, 2, 3, 4)};
  cv::Mat frame(120, 200, CV_8UC1);
  cv::randu(frame, 0, 256);
  detector.detect(regions, frame);
  EXPECT_EQ(regions, std::vector<cv::Rect>{cv::Rect(0, 0, 200, 120)});
  // The previous frame and the background both match the input now, so neither comparison finds a
  // change.
  EXPECT_TRUE(detector.detect(regions, frame).empty());
  EXPECT_TRUE(detector.detect(regions, frame).empty());
}

TEST(StaticVideoCameraMotionDetector, AnObjectThatStopsIsReportedUntilTheStillSceneRefreshesTheBackground) {
  StaticVideoCameraMotionDetector detector(kMinSize);
  std::vector<cv::Rect> regions;
  const cv::Mat empty = plainFrame(300, 150, 40);
  const cv::Rect car(100, 60, 80, 30);
  const cv::Mat withCar = withBlock(empty, car, 220);

  detector.detect(regions, empty);
  // Call 2: the car moves in; the background keeps the road there.
  detector.detect(regions, withCar);
  EXPECT_TRUE(covers(regions, car));
  // Call 3: still, but the background was refreshed by the previous call, so not now.
  detector.detect(regions, withCar);
  // The frame equals the one before it, so this report can come only from the difference to the
  // background, which still shows the road.
  EXPECT_TRUE(covers(regions, car));
  // Call 4: the still scene refreshes the background; the parked car is no longer motion.
  EXPECT_TRUE(detector.detect(regions, withCar).empty());
  EXPECT_TRUE(detector.detect(regions, withCar).empty());
}

TEST(StaticVideoCameraMotionDetector, MovingObjectFreezesTheBackgroundOnlyAroundItself) {
  StaticVideoCameraMotionDetector detector(kMinSize);
  std::vector<cv::Rect> regions;
  detector.detect(regions, plainFrame(300, 150, 40));
  // A global change of 10 is no frame-to-frame motion; the car is.
  const cv::Rect car(100, 60, 80, 30);
  detector.detect(regions, withBlock(plainFrame(300, 150, 50), car, 220));
  const cv::Mat& background = detector.background();
  // One background pixel stands for 5 x 5 frame pixels: 300 x 150 becomes 60 x 30.
  ASSERT_EQ(background.size(), cv::Size(60, 30));
  EXPECT_EQ(background.at<uchar>(2, 2), 50);    // refreshed far from the car
  // Row 15, column 28 stands for the frame area around x = 142, y = 77, well inside the car.
  EXPECT_EQ(background.at<uchar>(15, 28), 40);  // the car's middle keeps the old road
  EXPECT_TRUE(covers(regions, car));
  for (const cv::Rect& region : regions) {
    EXPECT_GT(region.width, kMinSize.width);
    EXPECT_GT(region.height, kMinSize.height);
  }
}

TEST(StaticVideoCameraMotionDetector, SmallChangesAreNotReported) {
  StaticVideoCameraMotionDetector detector(kMinSize);
  std::vector<cv::Rect> regions;
  const cv::Mat empty = plainFrame(300, 150, 40);
  detector.detect(regions, empty);
  // 30 x 30 frame pixels: too narrow for the minimum width of 40.
  EXPECT_TRUE(detector.detect(regions, withBlock(empty, cv::Rect(100, 60, 30, 30), 220)).empty());
}

TEST(StaticVideoCameraMotionDetector, AFrameOfAnotherSizeIsRefused) {
  StaticVideoCameraMotionDetector detector(kMinSize);
  std::vector<cv::Rect> regions;
  detector.detect(regions, plainFrame(300, 150, 40));
  // The kept background is 60 x 30 while this frame reduces to 40 x 30, so the two cannot be
  // compared pixel by pixel.
  EXPECT_THROW(detector.detect(regions, plainFrame(200, 150, 40)), cv::Exception);
}

TEST(StaticVideoCameraMotionDetector, IsUsableThroughTheBase) {
  std::unique_ptr<MotionDetector> detector = std::make_unique<StaticVideoCameraMotionDetector>(kMinSize);
  std::vector<cv::Rect> regions;
  // The returned reference must be the caller's own vector, so that calls can be chained without a
  // copy.
  EXPECT_EQ(&detector->detect(regions, plainFrame(50, 50, 0)), &regions);
  EXPECT_EQ(regions.size(), 1u);
}
