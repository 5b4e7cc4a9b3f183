#include "gpu/gpu_processor.h"

#include "api/recognition_factory.h"
#include "inference/nn_list.h"
#include "cuda_emu/grid_launch.h"
#include "kit/test_networks.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZorvanNumbers {
namespace {

// Its own engine: the subscribers here are the test's, not recognisers.
struct ProcessorFixture : ::testing::Test {
  ProcessorFixture()
      : engine(ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 1, kit::networksDir(), "",
                                                              NNPreferredBackend::NVIDIA, 0, false)),
        processor(dynamic_cast<gpu::GPUProcessor&>(*static_cast<NNList&>(*engine).gpuProcessor)) {
    engine->start();
  }
  ~ProcessorFixture() override { engine->stop(); }

  Frame frame(std::uint64_t label) {
    return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, label);
  }

  // Takes `count` results, giving each buffer back as a recogniser does.
  std::vector<DeviceResult> take(ThreadSafeQueue<DeviceResult>& queue, int count) {
    std::vector<DeviceResult> results;
    for (int i = 0; i < count; ++i) {
      DeviceResult result;
      if (!queue.pop(result, 120000)) break;  // a liveness wait: sanitizer builds take long
      result.frame.buffer->free.store(true);
      processor.notifyBufferReleased();
      results.push_back(result);
    }
    return results;
  }

  // The frame counts of the detector's frame-resize launches, one launch per batch of same-size frames.
  struct BatchSizes {
    BatchSizes() {
      cuda_emu::setLaunchObserver([this](const std::string& name, dim3 grid, dim3) {
        if (name.find("kern_batch_2gray_resize_2float") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(mutex);
        sizes.push_back(static_cast<int>(grid.z));
      });
    }
    ~BatchSizes() { cuda_emu::setLaunchObserver(nullptr); }
    std::vector<int> taken() {
      std::lock_guard<std::mutex> lock(mutex);
      return sizes;
    }
    std::mutex mutex;
    std::vector<int> sizes;
  };

  std::shared_ptr<IInferenceEngine> engine;
  gpu::GPUProcessor& processor;
  cv::Mat image = cv::Mat(96, 128, CV_8UC1, cv::Scalar(120));
};

TEST_F(ProcessorFixture, EachSubscriberGetsItsOwnFramesInOrder) {
  auto first = std::make_shared<ThreadSafeQueue<DeviceResult>>(64);
  auto second = std::make_shared<ThreadSafeQueue<DeviceResult>>(64);
  processor.subscribe(7, first);
  processor.subscribe(9, second);
  for (std::uint64_t label = 1; label <= 12; ++label) processor.push(frame(label), label, label % 3 == 0 ? 9 : 7);
  const auto a = take(*first, 8);
  const auto b = take(*second, 4);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 4u);
  std::uint64_t expected = 1;
  for (const DeviceResult& r : a) {
    if (expected % 3 == 0) ++expected;
    EXPECT_EQ(r.frameLabel, expected);
    EXPECT_EQ(r.frame.frameIndex, expected);
    EXPECT_EQ(r.frame.subscriberKey, 7u);
    ++expected;
  }
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i].frameLabel, 3 * (i + 1));
  processor.unsubscribe(7);
  processor.unsubscribe(9);
}

// A frame with a row step of 0 (packed rows) reaches the device whole, with its packed step.
TEST_F(ProcessorFixture, PackedFramesAreCopiedWithTheirRealStep) {
  auto queue = std::make_shared<ThreadSafeQueue<DeviceResult>>(8);
  processor.subscribe(5, queue);
  cv::Mat colour(96, 128, CV_8UC3);
  cv::RNG(3).fill(colour, cv::RNG::UNIFORM, 0, 256);
  processor.push(Frame(colour.data, colour.cols, colour.rows, 0, FrameDevice::CPU, FrameColor::BGR, 1), 1, 5);
  const auto results = take(*queue, 1);
  ASSERT_EQ(results.size(), 1u);
  const DeviceBuffer& buffer = *results[0].frame.buffer;
  EXPECT_EQ(buffer.step, 128u * 3u);
  cv::Mat copied(96, 128, CV_8UC3);
  ASSERT_EQ(cudaMemcpy(copied.data, buffer.data, copied.total() * 3, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(cv::norm(copied, colour, cv::NORM_INF), 0.0);
  processor.unsubscribe(5);
}

// Nine frames queued while the worker is stopped wait for the next start, then run as a batch of eight
// and a batch of one; a frame pushed alone later is not kept waiting for others.
TEST_F(ProcessorFixture, QueuedFramesWaitForStartAndRunInBatchesOfAtMostEight) {
  BatchSizes batches;
  auto queue = std::make_shared<ThreadSafeQueue<DeviceResult>>(64);
  processor.subscribe(5, queue);
  processor.stop();
  for (std::uint64_t label = 1; label <= 9; ++label) processor.push(frame(label), label, 5);
  DeviceResult early;
  EXPECT_FALSE(queue->pop(early, 200)) << "a stopped worker takes no frame";

  processor.start();
  const auto results = take(*queue, 9);
  ASSERT_EQ(results.size(), 9u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].frameLabel, i + 1);
  EXPECT_EQ(batches.taken(), (std::vector<int>{8, 1}));

  processor.push(frame(10), 10, 5);
  ASSERT_EQ(take(*queue, 1).size(), 1u);
  EXPECT_EQ(batches.taken(), (std::vector<int>{8, 1, 1}));
  processor.unsubscribe(5);
}

// More frames than the pool has buffers, for a key nobody subscribed: no result, and every buffer
// comes back, or the pushes would wait for ever.
TEST_F(ProcessorFixture, FramesOfAnAbsentKeyAreDroppedAndTheirBuffersFreed) {
  auto queue = std::make_shared<ThreadSafeQueue<DeviceResult>>(64);
  processor.subscribe(3, queue);
  for (std::uint64_t label = 1; label <= 40; ++label) processor.push(frame(label), label, 4);
  processor.push(frame(41), 41, 3);
  const auto results = take(*queue, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].frameLabel, 41u);
  EXPECT_TRUE(results[0].plates.empty());
  DeviceResult none;
  EXPECT_FALSE(queue->pop(none, 200));
  processor.unsubscribe(3);
}

}  // namespace
}  // namespace ZorvanNumbers
