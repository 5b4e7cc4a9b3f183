// RecognizerTrackingCPU over the sample video and over a clip whose plates cross the frame's edges, on
// both CPU back ends: every vehicle's plate should come out as one track with the exact text, country,
// layout and direction, and nothing else should.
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

using e2e::loadTruth;
using e2e::Vehicle;

// Every second frame is fed, which keeps the run short; the plates still move only a few pixels
// between the frames fed.
constexpr int kFrameStep = 2;

struct Clip {
  std::string name;
  std::size_t vehicles;
  std::uint64_t frames;
};

// Feeds the clip and checks that each vehicle is reported exactly once, read exactly, and nothing else.
void expectEveryPlateOnce(NNPreferredBackend backend, const Clip& clip) {
  const std::vector<Vehicle> vehicles = loadTruth(clip.name);
  ASSERT_EQ(vehicles.size(), clip.vehicles) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/" + clip.name + ".avi");
  ASSERT_TRUE(video.isOpened());

  auto recognizer =
      ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(backend), 0, RecognizerType::TRACKING_CPU, {});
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
  EXPECT_EQ(label, clip.frames);

  e2e::expectEveryPlateOnce(e2e::backendName(backend) + " " + clip.name, tracks, vehicles,
                            e2e::backendName(backend) + "_" + clip.name);
}

class TrackingCpuVideo : public ::testing::TestWithParam<NNPreferredBackend> {};

}  // namespace

TEST_P(TrackingCpuVideo, ReportsEveryPlateOnce) { expectEveryPlateOnce(GetParam(), {"sample_720p", 6, 500}); }

// A plate first seen cut by the frame's edge, or last seen leaving through it, stays one track.
TEST_P(TrackingCpuVideo, PlatesCrossingTheFrameEdgeStayOneTrack) {
  expectEveryPlateOnce(GetParam(), {"edges_720p", 7, 150});
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackingCpuVideo,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) { return e2e::backendName(info.param); });
