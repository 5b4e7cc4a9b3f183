#include "plates/plate_corner_refiner.h"

#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>

#include "reading_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing_support::makeNet;
using testing_support::Net;
using testing_support::scripted;

// Corner fractions of a plate in its crop: a centred box of half the crop's size.
const std::vector<float> kCentred{0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f, 0.25f, 0.75f};

// A "four_points" network that answers the same fractions for every image, and checks that the
// caller holds the outer lock around the pass.
std::shared_ptr<Net> cornerNet(const std::vector<float>& fractions, std::deque<std::vector<float>>* perCall = nullptr) {
  auto net = makeNet(192, 64, nullptr);
  Net* raw = net.get();
  scripted(*net).answer = [raw, fractions, perCall](const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
    EXPECT_FALSE(raw->mutex.try_lock());
    std::vector<float> values;
    if (perCall && !perCall->empty()) {
      values = perCall->front();
      perCall->pop_front();
    } else {
      for (int i = 0; i < blob.size[0]; ++i) values.insert(values.end(), fractions.begin(), fractions.end());
    }
    outputs.push_back(cv::Mat(blob.size[0], 8, CV_32F, values.data()).clone());
  };
  return net;
}

// A "four_points" network with device input: every pass answers `values` as its one output.
class DeviceCornerBackend : public testing_support::ScriptedBackend {
 public:
  explicit DeviceCornerBackend(std::vector<float> answer)
      : ScriptedBackend(NNPreferredBackend::NVIDIA, nullptr), values(std::move(answer)) {
    cudaMalloc(&input, 32 * 64 * 192 * sizeof(float));
  }
  ~DeviceCornerBackend() override { cudaFree(input); }

  void* getInputData() override { return input; }
  void forwardDeviceUnsafeOutput(const std::vector<std::int32_t>&, std::vector<cv::Mat>& outputs) override {
    outputs = {cv::Mat(1, static_cast<int>(values.size()), CV_32F, values.data()).clone()};
  }

  std::vector<float> values;
  void* input = nullptr;
};

std::shared_ptr<Net> deviceCornerNet(std::vector<float> values, int device = 0) {
  auto net = makeNet(192, 64, nullptr);
  net->params.maxBatch = 32;
  net->params.device = device;
  net->backend = std::make_shared<DeviceCornerBackend>(std::move(values));
  net->backend->params.device = device;
  return net;
}

TEST(PlateCornerRefiner, GrowthIsHalfTheWidthAndSevenTenthsOfTheHeight) {
  EXPECT_EQ(growAroundCorners({{150, 120}, {250, 120}, {250, 160}, {150, 160}}, {640, 480}),
            cv::Rect(125, 106, 151, 69));
  // Clipped to the frame; nothing left gives an empty rectangle.
  EXPECT_EQ(growAroundCorners({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {640, 480}), cv::Rect(0, 0, 26, 15));
  EXPECT_EQ(growAroundCorners({{-100, -50}, {-60, -50}, {-60, -40}, {-100, -40}}, {640, 480}), cv::Rect());
  // Finite corners far beyond int: the whole frame, not an overflow.
  EXPECT_EQ(growAroundCorners({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}, {640, 480}),
            cv::Rect(0, 0, 640, 480));
}

TEST(PlateCornerRefiner, TwoPassesRegressOnACropCentredOnTheFirstEstimate) {
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(255));
  auto net = cornerNet(kCentred);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(frame, GpuImageBuffer(), *net, {{100, 100, 200, 80}, {400, 300, 100, 40}}, corners, refined, 2);

  // Pass 1 on (100, 100, 200, 80): corners (150..250, 120..160), grown to (125, 106, 151, 69).
  // Pass 2 on that crop: x = 125 + 151 * {0.25, 0.75}, y = 106 + 69 * {0.25, 0.75}.
  ASSERT_EQ(corners.size(), 2u);
  EXPECT_EQ(corners[0],
            (std::vector<cv::Point2f>{{162.75f, 123.25f}, {238.25f, 123.25f}, {238.25f, 157.75f}, {162.75f, 157.75f}}));
  EXPECT_EQ(refined[0], cv::Rect(143, 111, 115, 59));
  ASSERT_EQ(scripted(*net).blobs.size(), 2u);
  const cv::Mat& blob = scripted(*net).blobs[0];
  EXPECT_EQ(blob.size[0], 2);
  EXPECT_EQ(blob.size[1], 1);
  EXPECT_EQ(blob.size[2], 64);
  EXPECT_EQ(blob.size[3], 192);
  EXPECT_FLOAT_EQ(blob.ptr<float>()[0], 1.0f);

  // One pass gives the first estimate; the one-rectangle form gives the same as the list form.
  std::vector<cv::Point2f> one;
  cv::Rect oneRect;
  locatePlateCorners(frame, GpuImageBuffer(), {100, 100, 200, 80}, *net, 1, one, oneRect);
  EXPECT_EQ(one, (std::vector<cv::Point2f>{{150, 120}, {250, 120}, {250, 160}, {150, 160}}));
  EXPECT_EQ(oneRect, cv::Rect(125, 106, 151, 69));
}

TEST(PlateCornerRefiner, ColourCropsAreMadeGrey) {
  cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(255, 0, 0));  // pure blue
  auto net = cornerNet(kCentred);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(frame, GpuImageBuffer(), *net, {{10, 10, 60, 20}}, corners, refined, 1);
  const cv::Mat& blob = scripted(*net).blobs.at(0);
  EXPECT_EQ(blob.size[1], 1);
  EXPECT_NEAR(blob.ptr<float>()[0], 29.0 / 255, 1e-6);  // grey of blue 255: 0.114 * 255 rounded
}

TEST(PlateCornerRefiner, ACropLeftEmptyIsNotRunAgain) {
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(0));
  // Pass 1: the second plate's corners lie far left of the frame; pass 2 runs the first plate alone.
  std::vector<float> twoPlates = kCentred;
  for (float v : kCentred) twoPlates.push_back(v - 20.0f);
  std::deque<std::vector<float>> calls{twoPlates};
  auto net = cornerNet(kCentred, &calls);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(frame, GpuImageBuffer(), *net, {{100, 100, 200, 80}, {300, 300, 50, 20}}, corners, refined, 2);
  ASSERT_EQ(scripted(*net).blobs.size(), 2u);
  EXPECT_EQ(scripted(*net).blobs[1].size[0], 1);
  EXPECT_EQ(refined[0], cv::Rect(143, 111, 115, 59));
  EXPECT_EQ(refined[1], cv::Rect());
  ASSERT_EQ(corners[1].size(), 4u);
  EXPECT_EQ(corners[1][0], cv::Point2f(300 + 50 * (0.25f - 20), 300 + 20 * (0.25f - 20)));
}

TEST(PlateCornerRefiner, NothingToRefineAndRefusedInputs) {
  cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(0));
  auto net = cornerNet(kCentred);
  std::vector<std::vector<cv::Point2f>> corners{{{1, 1}}};
  std::vector<cv::Rect> refined{{1, 1, 1, 1}};
  refinePlateCorners(frame, GpuImageBuffer(), *net, {}, corners, refined, 2);
  EXPECT_TRUE(corners.empty());
  EXPECT_TRUE(refined.empty());
  EXPECT_TRUE(scripted(*net).blobs.empty());

  // A frame in device memory needs a network with device input; a network giving too few values is refused.
  EXPECT_THROW(refinePlateCorners(cv::Mat(), GpuImageBuffer(480, 640, CV_8UC1, nullptr), *net, {{0, 0, 50, 20}},
                                  corners, refined, 2),
               std::runtime_error);
  auto shortNet = makeNet(192, 64, [](const cv::Mat&, std::vector<cv::Mat>& outputs) {
    outputs.push_back(cv::Mat(1, 7, CV_32F, cv::Scalar(0.5)));
  });
  EXPECT_THROW(refinePlateCorners(frame, GpuImageBuffer(), *shortNet, {{0, 0, 50, 20}}, corners, refined, 1),
               std::runtime_error);
  EXPECT_TRUE(shortNet->mutex.try_lock());  // released on the way out
  shortNet->mutex.unlock();
}

TEST(PlateCornerRefiner, DeviceFramesAreRegressedOnTheDeviceAndShortOutputsRefused) {
  GpuImageBuffer frame;
  frame.create(cv::Size(640, 480), CV_8UC1);
  cudaMemset(frame.data, 0, frame.step * 480);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  auto net = deviceCornerNet(kCentred);
  refinePlateCorners(cv::Mat(), frame, *net, {{100, 100, 200, 80}}, corners, refined, 1);
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_EQ(corners[0], (std::vector<cv::Point2f>{{150, 120}, {250, 120}, {250, 160}, {150, 160}}));
  EXPECT_EQ(refined[0], cv::Rect(125, 106, 151, 69));

  // Seven values cannot give a plate its four corners: refused rather than read past the output.
  auto shortNet = deviceCornerNet(std::vector<float>(7, 0.5f));
  EXPECT_THROW(refinePlateCorners(cv::Mat(), frame, *shortNet, {{100, 100, 200, 80}}, corners, refined, 1),
               std::runtime_error);
}

TEST(PlateCornerRefiner, DeviceFramesAreRegressedOnTheNetworksDeviceWhateverTheCallerHasCurrent) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  GpuImageBuffer frame;
  frame.create(cv::Size(640, 480), CV_8UC1);
  cudaMemset(frame.data, 0, frame.step * 480);
  auto net = deviceCornerNet(kCentred, 1);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(cv::Mat(), frame, *net, {{100, 100, 200, 80}}, corners, refined, 1);
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_EQ(corners[0], (std::vector<cv::Point2f>{{150, 120}, {250, 120}, {250, 160}, {150, 160}}));
  int current = -1;
  cudaGetDevice(&current);
  EXPECT_EQ(current, 0);  // the caller's device is given back
  cudaSetDevice(1);       // the frame and the network's input are freed on their device
  net.reset();
  frame = GpuImageBuffer();
  cudaSetDevice(0);
}

}  // namespace
}  // namespace ZorvanNumbers
