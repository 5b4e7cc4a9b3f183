/*
 * Checks how the colour of a vehicle is read from a 112 x 112 three-channel network input, either
 * around a plate or from a rectangle. The answer is the label at the index of the best score, or
 * "Unknown" when there is no such label. A scripted backend supplies the scores and keeps the
 * blobs, which shows both what the network was given and whether it ran at all. Grey frames around
 * a plate are answered without it, and colour device frames throw.
 */
#include "vehicles/color_classifier.h"

#include "inference/network_table.h"
#include "vehicle_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ZorvanNumbers;
using support::blobPlane;
using support::maxDifference;

// Corners of the plate template in the 112 x 112 crop, 24 x 8 pixels. A plate already at these
// coordinates is not moved by the warp, so frame and network input can be compared directly.
const std::vector<cv::Point2f> kPlateInPlace = {{44, 65}, {68, 65}, {68, 73}, {44, 73}};

// Builds 12 scores with a single clear best, 0.8 against 0.01, at the given index.
std::vector<float> winner(int index) {
  std::vector<float> scores(12, 0.01f);
  scores[static_cast<std::size_t>(index)] = 0.8f;
  return scores;
}

TEST(ColorClassifierTest, AnswerIsTheLabelOfTheBestOutput) {
  const cv::Mat frame = support::pattern(200, 150, 3);
  // Labels are taken at the output index itself, with no shift by one as in the make-and-model
  // lists. "Unknown" is an ordinary label here, at index 6.
  for (const auto& c :
       std::vector<std::pair<int, std::string>>{{6, "Unknown"}, {0, "Yellow"}, {11, "Gray"}, {4, "Red"}}) {
    NetContainer<std::string> net;
    support::scripted(net, 112, 112, 3, colorNetworkLabels(), winner(c.first));
    EXPECT_EQ(classifyColorOnRect(frame, GpuImageBuffer(), net, cv::Rect(10, 10, 50, 50)), c.second);
    EXPECT_EQ(classifyColorOnQuadrangle(frame, GpuImageBuffer(), net, kPlateInPlace), c.second);
  }
}

TEST(ColorClassifierTest, OutputWithoutALabelGivesUnknown) {
  const cv::Mat frame = support::pattern(200, 150, 3);
  NetContainer<std::string> net;
  // The best of these 13 scores is at index 12, one past the last label, and must not be used to
  // index the label list.
  support::scripted(net, 112, 112, 3, colorNetworkLabels(),
                    {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f});
  EXPECT_EQ(classifyColorOnRect(frame, GpuImageBuffer(), net, cv::Rect(0, 0, 20, 20)), "Unknown");
  // The container is scripted again with no scores at all, so there is no best output and the
  // answer must again be "Unknown".
  support::scripted(net, 112, 112, 3, colorNetworkLabels(), {});
  EXPECT_EQ(classifyColorOnRect(frame, GpuImageBuffer(), net, cv::Rect(0, 0, 20, 20)), "Unknown");
}

TEST(ColorClassifierTest, RectangleIsTakenInBgrOrder) {
  const cv::Mat frame = support::pattern(200, 150, 3);
  // The cut-out has exactly the size of the network input, so no scaling blurs the comparison of
  // pixels.
  const cv::Rect rect(20, 30, 112, 112);
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 112, 112, 3, colorNetworkLabels(), winner(2));
  EXPECT_EQ(classifyColorOnRect(frame, GpuImageBuffer(), net, rect), "Blue");
  ASSERT_EQ(backend->blobs.size(), 1u);
  std::vector<cv::Mat> channels;
  cv::split(frame(rect), channels);
  // Plane c must equal channel c of the frame, which OpenCV keeps as blue, green, red. An exchange
  // of red and blue would fail on planes 0 and 2.
  for (int c = 0; c < 3; ++c) {
    cv::Mat expected;
    channels[static_cast<std::size_t>(c)].convertTo(expected, CV_32F, 1.0 / 255.0);
    EXPECT_LT(maxDifference(blobPlane(backend->blobs.front(), c), expected), 1e-6) << "plane " << c;
  }
}

TEST(ColorClassifierTest, PlateCropIsMaskedInEveryChannel) {
  const cv::Mat frame = support::pattern(112, 112, 3);
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 112, 112, 3, colorNetworkLabels(), winner(9));
  EXPECT_EQ(classifyColorOnQuadrangle(frame, GpuImageBuffer(), net, kPlateInPlace), "White");
  ASSERT_EQ(backend->blobs.size(), 1u);
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  for (int c = 0; c < 3; ++c) {
    cv::Mat expected;
    channels[static_cast<std::size_t>(c)].convertTo(expected, CV_32F, 1.0 / 255.0);
    // The mask covers columns 44 to 67 and rows 65 to 72, and has the same value in all three
    // planes.
    expected(cv::Rect(44, 65, 24, 8)).setTo(1.0 / 255.0);
    EXPECT_LT(maxDifference(blobPlane(backend->blobs.front(), c), expected), 1e-6) << "plane " << c;
  }
}

TEST(ColorClassifierTest, GreyFramesGiveUnknownAroundAPlateWithoutTheNetwork) {
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 112, 112, 3, colorNetworkLabels(), winner(0));
  const cv::Mat grey = support::pattern(112, 112, 1);
  EXPECT_EQ(classifyColorOnQuadrangle(grey, GpuImageBuffer(), net, kPlateInPlace), "Unknown");
  int pixels = 0;
  // A one-channel device frame is answered like a grey host frame and does not throw, so the grey
  // check has to come before the refusal of device frames.
  EXPECT_EQ(classifyColorOnQuadrangle(cv::Mat(), GpuImageBuffer(10, 10, CV_8UC1, &pixels), net, kPlateInPlace),
            "Unknown");
  EXPECT_TRUE(backend->blobs.empty());
}

TEST(ColorClassifierTest, ColourDeviceFramesAreRefused) {
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 112, 112, 3, colorNetworkLabels(), winner(0));
  int pixels = 0;
  // Three and four channels are both colour, and both entry points must throw before a blob
  // reaches the network.
  for (int type : {CV_8UC3, CV_8UC4}) {
    const GpuImageBuffer device(10, 10, type, &pixels);
    EXPECT_THROW(classifyColorOnQuadrangle(cv::Mat(), device, net, kPlateInPlace), std::runtime_error);
    EXPECT_THROW(classifyColorOnRect(cv::Mat(), device, net, cv::Rect(0, 0, 4, 4)), std::runtime_error);
  }
  EXPECT_TRUE(backend->blobs.empty());
}

}  // namespace
