/*
 * Runs the batch stages on one worker thread between the frame queue and the subscribers' result
 * queues. push works on the caller's thread: it copies a frame to the device and queues it. run
 * gathers a batch, splits it by channel count, sends each group through processGroup and gives the
 * answers to dispatchResults, which finds each receiver by key. After construction the frame-view
 * arrays and the network objects are used by the worker alone and need no lock; the subscriber map
 * is shared and guarded by subscribersMutex.
 */
#include "gpu/gpu_processor.h"

#include "api/global_logger.h"
#include "diagnostics/benchmark_scope.h"
#include "gpu/plate_item_rules.h"
#include "gpu/text_by_plate_type.h"
#include "image/cuda_check.h"
#include "image/cuda_device_scope.h"
#include "image/frame_conversion.h"
#include "image/ptr_step_sz.h"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <utility>

namespace gpu {

namespace {

using ZorvanNumbers::RecognizedPlate;

// processGroup writes the views as unsigned char and withFrameViews reads them as uchar1, uchar3
// or uchar4, so this size has to hold for each of these types.
constexpr std::size_t kViewBytes = sizeof(PtrStepSz<uchar1>);  // 24

// A worker never lets an error escape: it goes to the log only.
void logWorkerError(const char* what) {
  // Logging may throw as well, and an exception that leaves a thread function ends the process.
  try {
    ZorvanNumbers::GlobalLogger::logMessage(ZorvanNumbers::LogLevel::Error, what);
  } catch (...) {}
}

RecognizedPlate plateOf(const GpuPlateItem& item, const FrameInfo& frame) {
  RecognizedPlate plate;
  const int width = frame.buffer->width;
  const int height = frame.buffer->height;
  plate.frameWidth = width;
  plate.frameHeight = height;
  plate.frameLabel = frame.frameLabel;
  plate.frameIndex = frame.frameIndex;
  plate.missedFrames = 0;
  plate.plateRect = item.rect;
  plate.corners = item.corners;
  plate.typeScores = item.typeScores;
  plate.charBoxes = item.charBoxes;
  plate.charScores = item.charScores;
  plate.inverse = item.inverse;
  plate.setText(item.text);
  // Assigning a cv::Mat shares its pixels, so a change made in place through one of these images
  // shows in the other.
  plate.equalizedPlate = item.plateImage;
  plate.warpedPlate = item.plateImage;
  plate.contextRect = contextRectOf(item.rect, cv::Size(width, height));
  return plate;
}

}  // namespace

// The queue takes 24 frames and the pool 26 buffers. A buffer stays taken until its receiver gives
// it back, so queued frames, the batch in hand and results not yet handled all draw on the same
// 26.
GPUProcessor::GPUProcessor(Net& plateDetector, Net& fourPoints, Net& type,
                           const std::vector<std::shared_ptr<Net>>& ocrNets_,
                           std::vector<ZorvanNumbers::PlateCountry> countries, std::int32_t device_)
    : frameQueue(std::make_shared<ThreadSafeQueue<std::shared_ptr<FrameInfo>>>(3 * kMaxBatch)),
      detector(std::make_unique<ZorvanNumbers::BatchPlateDetector>()),
      cornerNet(std::make_unique<Batch4Points>()),
      typeNet(std::make_unique<BatchTypeNet>(std::move(countries))),
      textNet(std::make_unique<SplitNet>()),
      plateDetectorNet(plateDetector),
      fourPointsNet(fourPoints),
      typeNetContainer(type),
      ocrNets(ocrNets_),
      device(device_),
      hostDescriptors(nvinfer1::DataType::kINT8),
      deviceDescriptors(nvinfer1::DataType::kINT8),
      bufferPool(std::make_shared<ZorvanNumbers::DeviceBufferManager>(3 * kMaxBatch + 2, device_)) {
  const ZorvanNumbers::CudaDeviceScope onDevice(device);
  // Sized once for the largest batch, 8 x 24 = 192 bytes; processGroup writes here without
  // checking the size, so a group must not exceed kMaxBatch.
  hostDescriptors.resize(kMaxBatch * kViewBytes);
  deviceDescriptors.resize(kMaxBatch * kViewBytes);
}

// The worker uses the members, so it has to end before they go; destroying a thread that is still
// joinable would also end the process.
GPUProcessor::~GPUProcessor() { stop(); }

void GPUProcessor::start() {
  if (worker.joinable()) return;
  // Cleared before the thread exists, or run could find the old true and return at once.
  stopFlag.store(false);
  worker = std::thread(&GPUProcessor::run, this);
}

void GPUProcessor::stop() {
  stopFlag.store(true);
  // run looks at the flag between batches, so this wait can last for a whole batch. Once joined,
  // the thread is no longer joinable and start can launch a new one.
  if (worker.joinable()) worker.join();
}

void GPUProcessor::push(const ZorvanNumbers::Frame& given, std::uint64_t frameIndex, std::uint64_t subscriberKey,
                        std::shared_ptr<ZorvanNumbers::InFlightTicket> inFlight) {
  // A step of 0 means packed rows: the copy (height x step bytes) and the views need the real step.
  ZorvanNumbers::Frame frame = given;
  // Callers come on threads of their own, where another device may be current; the buffer and the
  // copy belong on the engine's.
  const ZorvanNumbers::CudaDeviceScope onDevice(device);
  // For 8-bit frames of three channels and 1920 pixels a row this gives 1920 x 3 = 5760 bytes.
  if (frame.step == 0)
    frame.step = static_cast<std::uint64_t>(frame.width) *
                 static_cast<std::uint64_t>(CV_ELEM_SIZE(ZorvanNumbers::frameColorToCVDepth(frame.color)));
  std::shared_ptr<ZorvanNumbers::DeviceBuffer> buffer =
      bufferPool->getFreeBuff(frame, static_cast<std::int32_t>(ZorvanNumbers::FrameDevice::GPU));
  // processGroup builds the kernels' view from the buffer and no longer sees the frame, so the
  // pooled buffer has to carry this frame's shape.
  buffer->width = frame.width;
  buffer->height = frame.height;
  buffer->step = frame.step;
  buffer->color = frame.color;
  const cudaMemcpyKind kind =
      frame.device == ZorvanNumbers::FrameDevice::GPU ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
  ZorvanNumbers::cudaCheck(cudaMemcpy(buffer->data, frame.data, frame.dataSize(), kind));
  frameQueue->push(std::make_shared<FrameInfo>(
      FrameInfo{std::move(buffer), frame.frameLabel, frameIndex, subscriberKey, std::move(inFlight)}));
}

void GPUProcessor::subscribe(std::uint64_t key, std::shared_ptr<ThreadSafeQueue<DeviceResult>> queue) {
  std::lock_guard<std::mutex> lock(subscribersMutex);
  subscribers[key] = std::move(queue);
}

void GPUProcessor::unsubscribe(std::uint64_t key) {
  std::lock_guard<std::mutex> lock(subscribersMutex);
  subscribers.erase(key);
}

void GPUProcessor::notifyBufferReleased() { bufferPool->notifyBufferFree(); }

void GPUProcessor::dropQueuedFrames(std::uint64_t key) {
  frameQueue->removeIf([key](const std::shared_ptr<FrameInfo>& frame) { return frame->subscriberKey == key; });
}

// The time limit is checked only after a pop returns, so a batch can stay open beyond 50 ms.
// Frames taken at 10, 20 and 60 ms close a batch of three, while an eighth frame closes it at
// once. When nothing arrives the batch comes back empty.
void GPUProcessor::collectBatch(std::vector<FrameInfo>& batch) {
  batch.clear();
  batch.reserve(kMaxBatch);
  const auto begin = std::chrono::steady_clock::now();
  while (true) {
    std::shared_ptr<FrameInfo> frame;
    if (frameQueue->pop(frame, 100)) batch.push_back(std::move(*frame));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    if (elapsed > 50 || batch.size() >= static_cast<std::size_t>(kMaxBatch)) return;
  }
}

void GPUProcessor::run() {
  // The kernels that prepare the network inputs run before any forward pass makes the engine's context
  // current on this thread.
  ZorvanNumbers::selectCudaDevice(device);
  std::vector<FrameInfo> batch;
  while (!stopFlag.load()) {
    try {
      ZBenchmark::Scope scope("GPUProcessor");
      collectBatch(batch);
      // Going round again lets an idle worker notice the stop flag.
      if (batch.empty()) continue;
      // One list per frame from the start: a group that throws leaves its lists empty, and
      // dispatchResults still answers those frames.
      std::vector<std::vector<RecognizedPlate>> plates(batch.size());
      std::map<int, std::vector<std::size_t>> groups;  // channel count -> batch positions
      for (std::size_t k = 0; k < batch.size(); ++k) groups[batch[k].buffer->channels()].push_back(k);
      for (const auto& [channels, positions] : groups) {
        std::vector<FrameInfo> frames;
        for (std::size_t k : positions) frames.push_back(batch[k]);
        try {
          auto found = processGroup(frames, channels);
          // Group positions go back to batch positions: with positions {0, 2}, found[1] becomes
          // plates[2].
          for (std::size_t i = 0; i < positions.size(); ++i) plates[positions[i]] = std::move(found[i]);
        } catch (const std::exception& e) {
          logWorkerError(e.what());
        } catch (...) {
          logWorkerError("Unknown error in the GPU processor");
        }
      }
      dispatchResults(batch, plates);
    } catch (const std::exception& e) {
      logWorkerError(e.what());
    } catch (...) {
      logWorkerError("Unknown error in the GPU processor");
    }
    batch.clear();
  }
}

std::vector<std::vector<RecognizedPlate>> GPUProcessor::processGroup(const std::vector<FrameInfo>& frames,
                                                                     int channels) {
  auto* views = static_cast<PtrStepSz<unsigned char>*>(hostDescriptors.data);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const ZorvanNumbers::DeviceBuffer& buffer = *frames[k].buffer;
    views[k] = {static_cast<unsigned char*>(buffer.data), buffer.step, buffer.width, buffer.height};
  }
  // Only the views filled above are copied; entries beyond them may be left over from an earlier,
  // larger group.
  ZorvanNumbers::cudaCheck(
      cudaMemcpy(deviceDescriptors.data, hostDescriptors.data, frames.size() * kViewBytes, cudaMemcpyHostToDevice));
  const void* descriptors = deviceDescriptors.data;

  std::vector<std::vector<ZorvanNumbers::PlateBox>> boxes;
  detector->detectBatch(frames, descriptors, channels, boxes, plateDetectorNet);

  std::vector<GpuPlateItem> items;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    for (const ZorvanNumbers::PlateBox& box : boxes[k]) {
      GpuPlateItem item;
      item.rect = itemRectOfBox(box);
      item.score = box.score;
      // k counts within the group, as do the device views and the lists returned from here; run
      // turns it into the batch position.
      item.batchIndex = k;
      items.push_back(std::move(item));
    }
  }

  // The second pass starts from the box grown around the first pass's corners, so it sees the
  // plate framed more closely than by the detector. The lock covers one pass at a time, leaving
  // other users of the container a turn in between.
  for (int pass = 0; pass < 2; ++pass) {
    std::lock_guard<std::mutex> lock(fourPointsNet.mutex);
    cornerNet->process(descriptors, channels, items, fourPointsNet);
    for (GpuPlateItem& item : items) {
      const ZorvanNumbers::DeviceBuffer& buffer = *frames[item.batchIndex].buffer;
      item.rect = growBoxAroundCorners(item.corners, cv::Size(buffer.width, buffer.height));
    }
  }

  typeNet->process(descriptors, channels, items, typeNetContainer);

  // Plates that reach into the frame's border are dropped before the text stage spends time on
  // them. remove_if keeps the order of the rest, which the order of the reported plates relies on.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const GpuPlateItem& item) {
                               const ZorvanNumbers::DeviceBuffer& buffer = *frames[item.batchIndex].buffer;
                               return !cornersInsideFrame(item.corners, cv::Size(buffer.width, buffer.height));
                             }),
              items.end());

  recognizeTextByPlateType(*textNet, descriptors, channels, items, ocrNets);

  std::vector<std::vector<RecognizedPlate>> plates(frames.size());
  for (const GpuPlateItem& item : items) {
    if (!isReportable(item)) continue;
    plates[item.batchIndex].push_back(plateOf(item, frames[item.batchIndex]));
  }
  return plates;
}

void GPUProcessor::dispatchResults(std::vector<FrameInfo>& batch, std::vector<std::vector<RecognizedPlate>>& plates) {
  ZBenchmark::Scope scope("result");
  for (std::size_t k = 0; k < batch.size(); ++k) {
    // Held from the lookup through the push, so that once unsubscribe has returned nothing more
    // reaches the queue of that key.
    std::lock_guard<std::mutex> lock(subscribersMutex);
    const auto found = subscribers.find(batch[k].subscriberKey);
    if (found == subscribers.end()) {
      // No receiver will give this buffer back, so it is marked free here.
      batch[k].buffer->free.store(true);
      continue;
    }
    // The result's copy of the record shares the buffer and the ticket, so the frame counts as in
    // flight until the receiver lets the result go.
    found->second->push(DeviceResult{std::move(plates[k]), batch[k].frameLabel, batch[k]});
  }
}

}  // namespace gpu
