/*
 * Runs the headlights classifier with a scripted network, which returns preset scores and keeps
 * the blobs it was fed. Some tests look at the decision made from two scores, others at how the
 * plate crop becomes the 224 x 224 three-plane input. The plate corners are chosen so that the
 * crop leaves pixels where they are, and a blob can be compared with the frame directly.
 */
#include "vehicles/headlights_classifier.h"

#include "inference/network_table.h"
#include "vehicle_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

using namespace ZorvanNumbers;
using support::blobPlane;
using support::maxDifference;

// These are the corners of the plate's place in the 224 x 224 network input. With them the crop
// transform is the identity, so a 224 x 224 frame should reach the network without resampling.
const std::vector<cv::Point2f> kPlateInPlace = {
    {85.866592f, 161.777728f}, {130.666592f, 161.777728f}, {130.666592f, 177.955456f}, {85.866592f, 177.955456f}};

struct StatusCase {
  float s0;
  float s1;
  int status;
};

class HeadlightsStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The share is p = e^s1 / (e^s0 + e^s1). Status 1 needs p above 0.5 and status 2 a p near zero;
// between them the answer is 0, undecided.
TEST_P(HeadlightsStatusTest, SoftmaxShareOfTheSecondOutput) {
  EXPECT_EQ(headlightsStatus(GetParam().s0, GetParam().s1), GetParam().status);
}

// Scores 2.9 and 0 give 1 / (1 + 18.17) = 0.052, still undecided, while 3 and 0 give 0.047 and
// status 2, so the lower limit lies between them.
INSTANTIATE_TEST_SUITE_P(Table, HeadlightsStatusTest,
                         ::testing::Values(StatusCase{0, 0, 0},  // p = 0.5 is not above 0.5
                                           StatusCase{0, 3, 1},  // p = 0.953
                                           StatusCase{3, 0, 2},  // p = 0.047
                                           StatusCase{1, 0, 0},  // p = 0.269
                                           StatusCase{0, 0.01f, 1}, StatusCase{0.2f, 0.8f, 1},
                                           StatusCase{2.9f, 0, 0}));  // p = 0.052

// Runs the classifier with a scripted network and returns its input blob.
cv::Mat blobFor(const cv::Mat& frame, std::vector<float> scores, int& status) {
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 224, 224, 3, headlightsLabels(), std::move(scores));
  status = classifyHeadlights(frame, GpuImageBuffer(), net, kPlateInPlace);
  EXPECT_EQ(backend->blobs.size(), 1u);
  return backend->blobs.empty() ? cv::Mat() : backend->blobs.front();
}

TEST(HeadlightsClassifierTest, ColourCropGoesInRgbOrderUnmasked) {
  const cv::Mat frame = support::pattern(224, 224, 3);
  int status = -1;
  const cv::Mat blob = blobFor(frame, {0.0f, 3.0f}, status);
  EXPECT_EQ(status, 1);  // scores are read in output order, not sorted
  std::vector<cv::Mat> channels;
  cv::split(frame, channels);
  for (int c = 0; c < 3; ++c) {
    cv::Mat expected;
    // OpenCV frames are BGR, so plane 0 must equal channel 2, scaled from 0..255 to 0..1.
    channels[static_cast<std::size_t>(2 - c)].convertTo(expected, CV_32F, 1.0 / 255.0);
    EXPECT_LT(maxDifference(blobPlane(blob, c), expected), 1e-6) << "plane " << c;
  }
}

TEST(HeadlightsClassifierTest, GreyCropIsRepeatedInThreePlanes) {
  const cv::Mat frame = support::pattern(224, 224, 1);
  int status = -1;
  const cv::Mat blob = blobFor(frame, {3.0f, 0.0f}, status);
  EXPECT_EQ(status, 2);
  cv::Mat expected;
  frame.convertTo(expected, CV_32F, 1.0 / 255.0);
  ASSERT_EQ(blob.size[1], 3);
  for (int c = 0; c < 3; ++c) EXPECT_LT(maxDifference(blobPlane(blob, c), expected), 1e-6) << "plane " << c;
}

TEST(HeadlightsClassifierTest, FewerThanTwoScoresAreUndecided) {
  const cv::Mat frame = support::pattern(224, 224, 3);
  int status = -1;
  // One score has no second output to take a share of. The status starts at -1, so the 0 must come
  // from the classifier.
  blobFor(frame, {5.0f}, status);
  EXPECT_EQ(status, 0);
}

TEST(HeadlightsClassifierTest, DeviceFramesAreRefused) {
  NetContainer<std::string> net;
  auto backend = support::scripted(net, 224, 224, 3, headlightsLabels(), {0.0f, 3.0f});
  // A single int backs the claimed 10 x 10 images, so the refusal has to come before any pixel is
  // read.
  int pixels = 0;
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4})
    EXPECT_THROW(classifyHeadlights(cv::Mat(), GpuImageBuffer(10, 10, type, &pixels), net, kPlateInPlace),
                 std::runtime_error);
  EXPECT_TRUE(backend->blobs.empty());
}

}  // namespace
