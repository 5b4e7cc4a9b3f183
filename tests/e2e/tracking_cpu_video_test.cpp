// RecognizerTrackingCPU over the sample video, on both CPU back ends: every vehicle's plate should come
// out as one track with the exact text, country, layout and direction, and nothing else should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "e2e_support.h"
#include "video_truth.h"

using namespace ZorvanNumbers;

namespace {

using e2e::Vehicle;
using e2e::loadTruth;

// Every second frame of the 500 is fed, which keeps the run short; the plates still move only a few
// pixels between the frames fed.
constexpr int kFrameStep = 2;

class TrackingCpuVideo : public ::testing::TestWithParam<NNPreferredBackend> {};

}  // namespace

TEST_P(TrackingCpuVideo, ReportsEveryPlateOnce) {
  const std::vector<Vehicle> vehicles = loadTruth();
  ASSERT_EQ(vehicles.size(), 6u) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi");
  ASSERT_TRUE(video.isOpened());

  auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(GetParam()), 0,
                                                                         RecognizerType::TRACKING_CPU, {});
  ASSERT_TRUE(recognizer);
  std::vector<TrackResult> tracks;
  cv::Mat frame;
  std::uint64_t label = 0;
  while (video.read(frame)) {
    ++label;
    if ((label - 1) % kFrameStep != 0) continue;
    for (const TrackResult& t : recognizer->processFrame(e2e::wrap(frame, label))) tracks.push_back(t);
  }
  for (const TrackResult& t : recognizer->finalizeAllTracks()) tracks.push_back(t);
  EXPECT_EQ(label, 500u);

  e2e::expectEveryPlateOnce(e2e::backendName(GetParam()), tracks, vehicles);
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackingCpuVideo,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) { return e2e::backendName(info.param); });
