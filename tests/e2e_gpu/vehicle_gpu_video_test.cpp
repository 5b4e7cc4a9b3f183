// buildVehicleDetector on the emulated CUDA device with the project's car detector over the crossing clip:
// grey frames held in memory of device 1, the engine's device, are followed exactly as the same frames in
// host memory, from a thread that has never selected a device.
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/vehicle_detector.h"
#include "e2e_support.h"

using namespace ZorvanNumbers;

namespace {

constexpr int kFrames = 60;

std::vector<cv::Mat> greyFrames() {
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/crossing_720p.avi");
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < kFrames && video.read(frame)) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    frames.push_back(grey);
  }
  return frames;
}

// Built on a thread of its own, as the plug-in builds its engines.
std::shared_ptr<IInferenceEngine> vehicleEngineOnDevice1() {
  std::shared_ptr<IInferenceEngine> engine;
  std::thread([&engine] {
    engine = ZorvanRecognitionFactory::buildVehicleInferenceEngine(2, ZORVAN_E2E_NETWORKS_DIR, "",
                                                                   NNPreferredBackend::NVIDIA, 1, false);
  }).join();
  return engine;
}

// Each track as text: label and box of every view.
std::vector<std::string> describe(const std::vector<VehicleTrack>& tracks) {
  std::vector<std::string> out;
  for (const VehicleTrack& track : tracks) {
    std::string text = "track:";
    for (const Vehicle& view : track.vehicles()) {
      const ZNRect r = view.rect();
      text += " " + std::to_string(view.frameLabel()) + "@" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
              std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    out.push_back(text);
  }
  return out;
}

std::vector<VehicleTrack> follow(IVehicleDetector& detector, const std::vector<Frame>& frames) {
  std::vector<VehicleTrack> tracks;
  for (const Frame& frame : frames)
    for (const VehicleTrack& t : detector.processFrame(frame, {})) tracks.push_back(t);
  for (const VehicleTrack& t : detector.finalizeAllTracks()) tracks.push_back(t);
  return tracks;
}

}  // namespace

TEST(VehicleGpuVideo, DeviceFramesOnTheEnginesDevice1AreFollowedAsHostFrames) {
  const std::vector<cv::Mat> grey = greyFrames();
  ASSERT_EQ(grey.size(), static_cast<std::size_t>(kFrames)) << "clip missing under " << ZORVAN_E2E_VIDEO_DIR;
  const auto engine = vehicleEngineOnDevice1();

  std::vector<Frame> hostFrames;
  std::vector<void*> memory;
  std::vector<Frame> deviceFrames;
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::size_t bytes = grey[i].step[0] * static_cast<std::size_t>(grey[i].rows);
    void* data = nullptr;
    ASSERT_EQ(cudaMalloc(&data, bytes), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(data, grey[i].data, bytes, cudaMemcpyHostToDevice), cudaSuccess);
    memory.push_back(data);
    hostFrames.push_back(e2e::wrap(grey[i], i + 1));
    deviceFrames.emplace_back(data, grey[i].cols, grey[i].rows, grey[i].step[0], FrameDevice::GPU, FrameColor::GRAY,
                              i + 1);
  }
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

  const std::vector<std::string> fromHost =
      describe(follow(*ZorvanRecognitionFactory::buildVehicleDetector(engine, {}), hostFrames));
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);  // the car detector's forward made the engine's device current
  const std::vector<std::string> fromDevice =
      describe(follow(*ZorvanRecognitionFactory::buildVehicleDetector(engine, {}), deviceFrames));
  EXPECT_FALSE(fromHost.empty());
  EXPECT_EQ(fromDevice, fromHost);

  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  for (void* data : memory) EXPECT_EQ(cudaFree(data), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}
