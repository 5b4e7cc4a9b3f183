/*
 * Checks a detector of repeated frames that keeps a small grid of samples from the last frame and
 * compares the next one against it. Each accepted call also replaces the stored samples, so the
 * order of calls within a test matters. Grey pixels are sampled as they are, colour pixels as a
 * sum of their bytes, and other channel counts throw and are logged.
 */
#include "plates/frame_comparator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/global_logger.h"

using namespace ZorvanNumbers;

namespace {

class RecordingSink : public ILoggingObject {
 public:
  void log(std::int32_t level, const std::string& message) override { lines.emplace_back(level, message); }
  std::vector<std::pair<std::int32_t, std::string>> lines;
};

}  // namespace

TEST(FrameComparator, FirstAllBlackFrameCountsAsRepeated) {
  FrameComparator comparator;
  // With no frame seen yet the stored samples act as zeros, which a black frame matches.
  EXPECT_TRUE(comparator.isSameAsPrevious(cv::Mat::zeros(48, 64, CV_8UC1)));
}

TEST(FrameComparator, ComparesSampledPixelsOnly) {
  FrameComparator comparator;
  cv::Mat frame(48, 72, CV_8UC1, cv::Scalar(7));
  EXPECT_FALSE(comparator.isSameAsPrevious(frame));
  EXPECT_TRUE(comparator.isSameAsPrevious(frame));
  // Grid points lie every 4 rows and 6 columns; (1, 1) is not one of them, (8, 12) is.
  frame.at<uchar>(1, 1) = 200;
  EXPECT_TRUE(comparator.isSameAsPrevious(frame));
  frame.at<uchar>(8, 12) = 200;
  EXPECT_FALSE(comparator.isSameAsPrevious(frame));
  // The grid is 12 samples wide: row 8 / 4 = 2 and column 12 / 6 = 2 give index 26.
  EXPECT_EQ(comparator.previousSample()[12 * 2 + 2], 200);
}

TEST(FrameComparator, ColourSamplesAreByteSumsModulo256) {
  FrameComparator comparator;
  cv::Mat black = cv::Mat::zeros(24, 24, CV_8UC3);
  EXPECT_TRUE(comparator.isSameAsPrevious(black));
  cv::Mat other = black.clone();
  // 100 + 100 + 56 = 256 wraps to 0, so this sampled pixel still looks black.
  other.at<cv::Vec3b>(0, 0) = cv::Vec3b(100, 100, 56);
  EXPECT_TRUE(comparator.isSameAsPrevious(other));
  other.at<cv::Vec3b>(2, 2) = cv::Vec3b(1, 2, 3);
  EXPECT_FALSE(comparator.isSameAsPrevious(other));
  // In a 24 x 24 frame the step is 2, so (2, 2) is sample 12 + 1 = 13, with the sum 1 + 2 + 3 = 6.
  EXPECT_EQ(comparator.previousSample()[13], 6);
}

TEST(FrameComparator, OtherChannelCountsAreRefusedWithoutChangingTheState) {
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  FrameComparator comparator;
  EXPECT_FALSE(comparator.isSameAsPrevious(cv::Mat(24, 24, CV_8UC1, cv::Scalar(9))));
  for (int type : {CV_8UC2, CV_8UC4}) {
    try {
      comparator.isSameAsPrevious(cv::Mat::zeros(24, 24, type));
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unexpected color in FrameComparator");
    }
  }
  // The sink is a local object, so it is detached before the test returns.
  GlobalLogger::setLogSink(nullptr);
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], std::make_pair(0, std::string("Unexpected color in FrameComparator")));
  // Matches the frame of nines from before the two refusals, so neither of them overwrote the
  // samples.
  EXPECT_TRUE(comparator.isSameAsPrevious(cv::Mat(24, 24, CV_8UC1, cv::Scalar(9))));
}
