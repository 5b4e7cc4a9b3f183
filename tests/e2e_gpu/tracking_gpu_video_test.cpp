// RecognizerTrackingGPU over the sample video on the emulated CUDA device (TensorRT stand-in, the
// kernels' CPU forms): the same plates as the CPU recogniser, on device 0 and on device 1, and two
// recognisers on one engine that each get exactly their own results.
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "video_truth.h"

using namespace ZorvanNumbers;

namespace {

constexpr int kFrameStep = 2;  // as the CPU test
constexpr std::uint64_t kSecondLabels = 100000;

std::vector<cv::Mat> videoFrames(int count) {
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi");
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < count && video.read(frame)) frames.push_back(frame.clone());
  return frames;
}

// Runs `work` with `device` current and gives the thread device 0 back.
template <class Work>
void onDevice(int device, Work&& work) {
  ASSERT_EQ(cudaSetDevice(device), cudaSuccess);
  work();
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// A frame held in (emulated) device memory of `device`, as the plug-in hands GPU frames over.
class DeviceFrame {
 public:
  explicit DeviceFrame(const cv::Mat& image, int device = 0) : bytes_(image.step[0] * image.rows), device_(device) {
    onDevice(device_, [&] {
      cudaMalloc(&data_, bytes_);
      cudaMemcpy(data_, image.data, bytes_, cudaMemcpyHostToDevice);
    });
    size_ = image.size();
    step_ = image.step[0];
  }
  ~DeviceFrame() {
    onDevice(device_, [&] { cudaFree(data_); });
  }
  DeviceFrame(const DeviceFrame&) = delete;
  DeviceFrame& operator=(const DeviceFrame&) = delete;

  Frame frame(std::uint64_t label) const {
    return Frame(data_, size_.width, size_.height, step_, FrameDevice::GPU, FrameColor::BGR, label);
  }

 private:
  std::size_t bytes_;
  int device_;
  void* data_ = nullptr;
  cv::Size size_;
  std::size_t step_ = 0;
};

std::shared_ptr<IDetector> gpuRecognizer() {
  return ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(NNPreferredBackend::NVIDIA), 0,
                                                             RecognizerType::TRACKING_GPU, {});
}

// An engine of the project's networks on device 1, built on a thread of its own as the plug-in builds
// its engines, so that the thread that feeds frames has never selected a device.
std::shared_ptr<IInferenceEngine> engineOnDevice1() {
  std::shared_ptr<IInferenceEngine> engine;
  std::thread([&engine] {
    engine = ZorvanRecognitionFactory::buildInferenceEngine(
        {PlateCountry::RU, PlateCountry::DE}, 2, ZORVAN_E2E_NETWORKS_DIR, "", NNPreferredBackend::NVIDIA, 1, false);
    engine->start();
  }).join();
  return engine;
}

void expectEveryPlateOnceFromDeviceFrames(const std::shared_ptr<IInferenceEngine>& engine, int device) {
  const std::vector<e2e::Vehicle> vehicles = e2e::loadTruth();
  ASSERT_EQ(vehicles.size(), 6u) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;
  const std::vector<cv::Mat> frames = videoFrames(500);
  ASSERT_EQ(frames.size(), 500u);

  auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::TRACKING_GPU, {});
  std::vector<TrackResult> tracks;
  std::uint64_t lastLabel = 0;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < frames.size(); i += kFrameStep) {
    const DeviceFrame frame(frames[i], device);
    for (const TrackResult& t : recognizer->processFrameAsync(frame.frame(i + 1), lastLabel)) tracks.push_back(t);
    EXPECT_GE(lastLabel, previous);
    previous = lastLabel;
  }
  for (const TrackResult& t : recognizer->finalizeAllTracks()) tracks.push_back(t);
  e2e::expectEveryPlateOnce("nvidia", tracks, vehicles);
  int current = -1;
  cudaGetDevice(&current);
  EXPECT_EQ(current, 0) << "the caller's thread keeps its device";
}

}  // namespace

TEST(TrackingGpuVideo, ReportsEveryPlateOnceFromDeviceFrames) {
  expectEveryPlateOnceFromDeviceFrames(e2e::engineFor(NNPreferredBackend::NVIDIA), 0);
}

// The engine's device is not the current one of any thread that touches it: the frame pool, the
// frame views, the preprocessing kernels and the networks all have to be on device 1.
TEST(TrackingGpuVideo, ReportsEveryPlateOnceFromDeviceFramesOnDevice1) {
  expectEveryPlateOnceFromDeviceFrames(engineOnDevice1(), 1);
}

// Both recognisers read the same frames under different labels, from two threads at once.
TEST(TrackingGpuVideo, TwoRecognizersOnOneEngineGetTheirOwnResultsInOrder) {
  const std::vector<cv::Mat> frames = videoFrames(240);
  ASSERT_EQ(frames.size(), 240u);
  auto first = gpuRecognizer();
  auto second = gpuRecognizer();

  struct Run {
    std::vector<TrackResult> tracks;
    std::vector<std::uint64_t> lastLabels;
  };
  const auto feed = [&frames](IDetector& recognizer, std::uint64_t offset, Run& run) {
    std::uint64_t lastLabel = 0;
    for (std::size_t i = 0; i < frames.size(); i += kFrameStep) {
      for (const TrackResult& t : recognizer.processFrameAsync(e2e::wrap(frames[i], offset + i + 1), lastLabel))
        run.tracks.push_back(t);
      run.lastLabels.push_back(lastLabel);
    }
    for (const TrackResult& t : recognizer.finalizeAllTracks()) run.tracks.push_back(t);
  };
  Run a, b;
  std::thread other([&] { feed(*second, kSecondLabels, b); });
  feed(*first, 0, a);
  other.join();

  const auto texts = [](const Run& run) {
    std::multiset<std::string> out;
    for (const TrackResult& t : run.tracks) out.insert(t.fullText());
    return out;
  };
  EXPECT_FALSE(a.tracks.empty());
  EXPECT_EQ(texts(a), texts(b));
  for (const auto& [run, own] : {std::make_pair(&a, false), std::make_pair(&b, true)}) {
    for (const TrackResult& t : run->tracks) {
      for (const PlateResult& p : t.plates()) {
        EXPECT_EQ(p.frameLabel() >= kSecondLabels, own) << t.fullText();
      }
    }
    for (std::size_t i = 1; i < run->lastLabels.size(); ++i) {
      EXPECT_GE(run->lastLabels[i], run->lastLabels[i - 1]);
      if (run->lastLabels[i] != 0) {
        EXPECT_EQ(run->lastLabels[i] >= kSecondLabels, own);
      }
    }
  }
}
