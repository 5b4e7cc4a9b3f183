/*
 * Tests the asynchronous GPU recogniser: what it refuses, how it takes subscriber keys, and how it
 * accounts for frames in flight while running, stopped and destroyed. Most tests share one started
 * engine; the last builds its own, because it needs a processor that is not yet running. Frames go
 * in through processFrameAsync, and finalizeAllTracks is the point at which none may remain in
 * flight.
 */
#include "gpu/recognizer_tracking_gpu.h"

#include "api/global_logger.h"
#include "api/recognition_factory.h"
#include "gpu/gpu_processor.h"
#include "inference/nn_list.h"
#include "kit/test_networks.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace ZorvanNumbers {
namespace {

// The test networks on the NVIDIA back end of the emulated device, with the GPU processor running.
std::shared_ptr<IInferenceEngine> nvidiaEngine() {
  // Built and started once, on first use; the tests that share it do not stop it, since that would
  // affect the recognisers of the others.
  static const std::shared_ptr<IInferenceEngine> engine = [] {
    auto built = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 1, kit::networksDir(), "",
                                                                NNPreferredBackend::NVIDIA, 0, false);
    built->start();
    return built;
  }();
  return engine;
}

Frame wrap(cv::Mat& image, std::uint64_t label, FrameColor color = FrameColor::BGR) {
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, color, label);
}

// Gives the message of a std::runtime_error, or an empty string when nothing is thrown, so a
// missing refusal fails the comparison. Exceptions of other types pass through to the test
// framework.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(RecognizerTrackingGpu, RefusesWhatItCannotDo) {
  const auto cpuEngine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 1, kit::networksDir(), "",
                                                                        NNPreferredBackend::SYNET, 0, false);
  EXPECT_EQ(errorOf([&] { RecognizerTrackingGPU(0, {}, cpuEngine); }), "Not all number containers support nvidia");

  RecognizerTrackingGPU recognizer(0, {}, nvidiaEngine());
  cv::Mat image(120, 160, CV_8UC3, cv::Scalar(90, 90, 90));
  EXPECT_EQ(errorOf([&] { recognizer.processFrame(wrap(image, 1)); }), "GPU mode works asynchronously only");
  cv::Mat bgra(120, 160, CV_8UC4, cv::Scalar::all(90));
  std::uint64_t last = 0;
  EXPECT_EQ(errorOf([&] { recognizer.processFrameAsync(wrap(bgra, 2, FrameColor::BGRA), last); }),
            "Unexpected color in CPU mode");
  // Refused frames must not stay in the count, or a later finalizeAllTracks would wait for frames
  // that were never queued.
  EXPECT_EQ(recognizer.framesInFlight(), 0);
}

TEST(RecognizerTrackingGpu, RecognizersTakeConsecutiveKeys) {
  // Both must be alive and created back to back: another recogniser constructed in between would
  // take the key that the second one is expected to get.
  RecognizerTrackingGPU first(0, {}, nvidiaEngine());
  RecognizerTrackingGPU second(0, {}, nvidiaEngine());
  EXPECT_EQ(second.subscriberId(), first.subscriberId() + 1);
}

// Every frame pushed is handled before finalizeAllTracks returns, running or stopped, and frames
// pushed while stopped do not keep it waiting.
TEST(RecognizerTrackingGpu, FinalizeWaitsForEveryFramePushed) {
  RecognizerTrackingGPU recognizer(0, {}, nvidiaEngine());
  recognizer.start();  // already running: nothing changes
  cv::Mat image(240, 320, CV_8UC3);
  cv::RNG(5).fill(image, cv::RNG::UNIFORM, 0, 256);
  std::uint64_t last = 0;
  for (std::uint64_t label = 1; label <= 20; ++label) recognizer.processFrameAsync(wrap(image, label), last);
  recognizer.finalizeAllTracks();
  EXPECT_EQ(recognizer.framesInFlight(), 0);
  recognizer.processFrameAsync(wrap(image, 21), last);
  // Frames 1 to 20 were handled before finalizeAllTracks returned, so the label reported back is
  // at least 20. Frame 21 may or may not be done by now, hence no exact value.
  EXPECT_GE(last, 20u);

  recognizer.stop();
  // A repeated stop must be harmless, like the repeated start above.
  recognizer.stop();
  for (std::uint64_t label = 22; label <= 30; ++label) recognizer.processFrameAsync(wrap(image, label), last);
  recognizer.finalizeAllTracks();
  EXPECT_EQ(recognizer.framesInFlight(), 0);

  // After the restart, frame 31 must be handled again as usual, which the push of frame 32 shows
  // by reporting at least 31.
  recognizer.start();
  recognizer.processFrameAsync(wrap(image, 31), last);
  recognizer.finalizeAllTracks();
  recognizer.processFrameAsync(wrap(image, 32), last);
  EXPECT_GE(last, 31u);
}

// Frames still in the GPU processor when their recogniser goes count in its (gone) counter: none of
// them may come out of the processor afterwards.
TEST(RecognizerTrackingGpu, NoFrameOfADestroyedRecognizerIsLeftInTheProcessor) {
  const auto engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 1, kit::networksDir(), "",
                                                                     NNPreferredBackend::NVIDIA, 0, false);
  auto& processor = dynamic_cast<gpu::GPUProcessor&>(*static_cast<NNList&>(*engine).gpuProcessor);
  cv::Mat image(240, 320, CV_8UC3, cv::Scalar(90, 90, 90));
  std::uint64_t key = 0;
  {
    RecognizerTrackingGPU recognizer(0, {}, engine);  // the processor is stopped: its frames stay queued
    // Saved now because the key is needed after the recogniser is gone.
    key = recognizer.subscriberId();
    std::uint64_t last = 0;
    for (std::uint64_t label = 1; label <= 3; ++label) recognizer.processFrameAsync(wrap(image, label), last);
  }
  const auto queue = std::make_shared<ThreadSafeQueue<DeviceResult>>(8);
  // Taking over the same key makes any leftover visible: frames 1 to 3, if still queued, would be
  // delivered here ahead of frame 100.
  processor.subscribe(key, queue);
  engine->start();
  processor.push(wrap(image, 100), 1, key);
  DeviceResult first;
  ASSERT_TRUE(queue->pop(first, 5000));
  // The label comes from the wrapped frame, not from the 1 passed to push as the frame index.
  EXPECT_EQ(first.frameLabel, 100u);
  processor.unsubscribe(key);
  engine->stop();
}

}  // namespace
}  // namespace ZorvanNumbers
