#pragma once

// Reads and follows plates on an NVIDIA GPU. processFrameAsync hands each frame to the engine's GPU
// processor, which batches it with the frames of every other GPU recogniser of the engine; a result
// thread takes this recogniser's results, drops the plates outside its zones, makes each plate's
// tracking thumbnail, updates the tracker, gives the device buffer back and closes stale tracks.
// It works asynchronously only. A new recogniser is running at once.

#include "gpu/frame_info.h"
#include "gpu/thread_safe_queue.h"
#include "plates/recognizer_p.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace gpu {
class GPUProcessor;
}

namespace ZorvanNumbers {

class RecognizerTrackingGPU : public Recognizer_p {
 public:
  static constexpr std::size_t kResultQueueCapacity = 8;

  // Throws "Not all number containers support nvidia" (logged) unless the plate networks all run on
  // the NVIDIA back end of an engine with a GPU processor. `zones` are polygons in frame pixels
  // (none: the whole frame).
  RecognizerTrackingGPU(int maxCandidates, std::vector<std::vector<cv::Point>> zones,
                        std::shared_ptr<IInferenceEngine> engine);
  // Unsubscribes, ends the result thread, and drops what remains of its frames: none is left in
  // the GPU processor when it returns.
  ~RecognizerTrackingGPU() override;

  // Always throws "GPU mode works asynchronously only" (logged).
  std::vector<TrackResult> processFrame(const Frame& frame) override;
  // Pushes the frame (host or device memory) to the GPU processor and returns the tracks finished
  // since the last call; `lastProcessedLabel` gets the label of the last result handled.
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastProcessedLabel) override;
  // Subscribes again and starts a result thread; nothing while running.
  void start() override;
  // Unsubscribes, then ends the result thread; nothing when stopped. Waiting results stay queued.
  void stop() override;
  // Waits until every frame pushed has been handled or dropped, then finishes every open track.
  // While stopped, the results still queued are handled on the caller's thread.
  std::vector<TrackResult> finalizeAllTracks() override;
  // Every frame is accepted: the GPU processor copies host and device frames alike.
  void checkCpuFrame(const Frame& frame) override;

  std::uint64_t subscriberId() const { return subscriberId_; }

 private:
  void resultLoop();
  void handleResult(DeviceResult& result);

  gpu::GPUProcessor& processor_;
  bool frameSizeSet_ = false;
  std::atomic<std::uint64_t> lastProcessedLabel_{0};
  std::vector<std::vector<cv::Point>> roiPolygons_;
  std::uint64_t subscriberId_;
  std::shared_ptr<ThreadSafeQueue<DeviceResult>> resultQueue_;
  std::thread resultThread_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace ZorvanNumbers
