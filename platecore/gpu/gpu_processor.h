#pragma once

// The shared GPU stage of plate recognition of an engine built for NVIDIA. Every GPU tracking
// recogniser of the engine pushes its frames here (each is copied into a pooled device buffer) and
// subscribes a result queue under a key of its own. One worker gathers the frames of all subscribers
// into batches of up to 8 (a batch closes once more than 50 ms have passed since it began), runs
// detection, two corner passes, plate type and character reading over the batch on the device, and
// hands each subscriber one DeviceResult per frame it pushed, in the order the frames were taken.
//
// Frames of different channel counts in one batch are processed as separate groups. A group whose
// processing throws is logged and its frames get results without plates, so nothing waits for them.

#include "api/frame.h"
#include "api/plate_country.h"
#include "gpu/batch_networks.h"
#include "gpu/batch_plate_detector.h"
#include "gpu/frame_info.h"
#include "gpu/thread_safe_queue.h"
#include "image/device_buffer.h"
#include "inference/device_memory.h"
#include "inference/gpu_batch_pipeline.h"
#include "inference/net_container.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gpu {

using ZorvanNumbers::DeviceResult;
using ZorvanNumbers::FrameInfo;
using ZorvanNumbers::ThreadSafeQueue;

class GPUProcessor : public ZorvanNumbers::GpuBatchPipeline {
 public:
  static constexpr int kMaxBatch = 8;

  // Refers to the engine's containers (which may still be empty) and its character networks by
  // plate type; allocates the frame-view buffers (std::bad_alloc when that fails). Created stopped.
  // Everything it allocates, copies and launches lives on CUDA device `device`, the engine's, on
  // whichever thread it runs.
  GPUProcessor(Net& plateDetector, Net& fourPoints, Net& type, const std::vector<std::shared_ptr<Net>>& ocrNets,
               std::vector<ZorvanNumbers::PlateCountry> countries, std::int32_t device);
  ~GPUProcessor() override;

  // Starts the worker; nothing while it runs.
  void start() override;
  // Stops the worker after the batch in hand; frames still queued wait for the next start.
  void stop() override;

  // Copies the frame into a pooled device buffer and queues it; blocks while no buffer is free or
  // the queue is full. `inFlight` travels with the frame until its result is dropped.
  void push(const ZorvanNumbers::Frame& frame, std::uint64_t frameIndex, std::uint64_t subscriberKey,
            std::shared_ptr<ZorvanNumbers::InFlightTicket> inFlight = nullptr);

  // Results of frames pushed under `key` go to `queue` from now on (replacing an earlier queue).
  void subscribe(std::uint64_t key, std::shared_ptr<ThreadSafeQueue<DeviceResult>> queue);
  // No more results for `key`; frames of it still to come are dropped and their buffers freed.
  // Returns once a push into its queue in progress is done.
  void unsubscribe(std::uint64_t key);

  // Wakes a push that waits for a free buffer; called after a result's buffer was given back.
  void notifyBufferReleased();

  // Drops the frames of `key` that still wait in the queue, freeing their buffers; a batch already
  // taken by the worker is not touched. For a subscriber that goes away for good.
  void dropQueuedFrames(std::uint64_t key);

 private:
  void run();
  void collectBatch(std::vector<FrameInfo>& batch);
  // The plates of each frame of one channel group, in item order.
  std::vector<std::vector<ZorvanNumbers::RecognizedPlate>> processGroup(const std::vector<FrameInfo>& frames,
                                                                        int channels);
  void dispatchResults(std::vector<FrameInfo>& batch, std::vector<std::vector<ZorvanNumbers::RecognizedPlate>>& plates);

  std::shared_ptr<ThreadSafeQueue<std::shared_ptr<FrameInfo>>> frameQueue;
  std::unordered_map<std::uint64_t, std::shared_ptr<ThreadSafeQueue<DeviceResult>>> subscribers;
  std::unique_ptr<ZorvanNumbers::BatchPlateDetector> detector;
  std::unique_ptr<Batch4Points> cornerNet;
  std::unique_ptr<BatchTypeNet> typeNet;
  std::unique_ptr<SplitNet> textNet;
  Net& plateDetectorNet;
  Net& fourPointsNet;
  Net& typeNetContainer;
  const std::vector<std::shared_ptr<Net>>& ocrNets;
  std::int32_t device;
  ZorvanNumbers::PinnedHostBuffer hostDescriptors;
  ZorvanNumbers::GpuMemoryBuffer deviceDescriptors;
  std::thread worker;
  std::atomic<bool> stopFlag{true};
  std::mutex subscribersMutex;
  std::shared_ptr<ZorvanNumbers::DeviceBufferManager> bufferPool;
};

}  // namespace gpu
