/*
 * Feeds frames to the shared GPU processor and turns its answers into tracks. processFrameAsync
 * queues a frame on the caller's thread and collects whatever tracks have finished, usually from
 * earlier frames; the result thread takes the answers and updates the tracker through
 * handleResult. mutex_ guards the tracker between the two threads. framesInFlight_ counts the
 * frames whose records still live, and both the destructor and finalizeAllTracks wait for it to
 * reach 0.
 */
#include "gpu/recognizer_tracking_gpu.h"

#include "image/frame_conversion.h"
#include "api/global_logger.h"
#include "image/cuda_device_scope.h"
#include "image/gpu_image_buffer.h"
#include "gpu/gpu_processor.h"
#include "gpu/zone_filter.h"
#include "inference/nn_list.h"
#include "plates/tracker.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace ZorvanNumbers {

namespace {

// Atomic, so recognisers created at the same time on different threads still get different keys.
std::atomic<std::uint64_t> nextSubscriberId{0};

gpu::GPUProcessor& processorOf(NNList& nets) {
  // The cast gives null both for no pipeline and for one of another type, so one test covers the
  // two.
  auto* processor = dynamic_cast<gpu::GPUProcessor*>(nets.gpuProcessor.get());
  if (processor == nullptr || !nets.usesBackendEverywhere(NNPreferredBackend::NVIDIA))
    logAndThrow("Not all number containers support nvidia");
  return *processor;
}

// The result thread drops the result that failed; the error goes to the log only.
void logResultError(const char* what) {
  try {
    GlobalLogger::logMessage(LogLevel::Error, what);
  } catch (...) {}
}

}  // namespace

RecognizerTrackingGPU::RecognizerTrackingGPU(int maxCandidates, std::vector<std::vector<cv::Point>> zones,
                                             std::shared_ptr<IInferenceEngine> engine)
    : Recognizer_p(std::move(engine)), processor_(processorOf(nets())), roiPolygons_(std::move(zones)) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracker_ = std::make_shared<Tracker>(countries_, maxCandidates);
  }
  resultQueue_ = std::make_shared<ThreadSafeQueue<DeviceResult>>(kResultQueueCapacity);
  subscriberId_ = nextSubscriberId.fetch_add(1);
  // The tracker and the queue exist before this call and the thread start, because results may be
  // handled from then on.
  processor_.subscribe(subscriberId_, resultQueue_);
  resultThread_ = std::thread(&RecognizerTrackingGPU::resultLoop, this);
}

RecognizerTrackingGPU::~RecognizerTrackingGPU() {
  processor_.unsubscribe(subscriberId_);
  stopRequested_.store(true);
  if (resultThread_.joinable()) resultThread_.join();
  // A frame in flight counts in this recogniser's counter as long as its record lives, so none may
  // outlive it: the queued ones are dropped, waiting results too, and a batch the worker holds is
  // dispatched (to no one) shortly.
  processor_.dropQueuedFrames(subscriberId_);
  // Assigning an empty result drops the popped record with its ticket; left in place, the last one
  // would keep the count above 0 and the wait below would not end.
  DeviceResult waiting;
  while (resultQueue_->pop(waiting, 0)) waiting = DeviceResult();
  while (framesInFlight_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<TrackResult> RecognizerTrackingGPU::processFrame(const Frame& /*frame*/) {
  logAndThrow("GPU mode works asynchronously only");
}

void RecognizerTrackingGPU::checkCpuFrame(const Frame& /*frame*/) {}

std::vector<TrackResult> RecognizerTrackingGPU::processFrameAsync(const Frame& frame,
                                                                  std::uint64_t& lastProcessedLabel) {
  // Taken before the checks, so the frame counts from here on; if a check throws, the ticket goes
  // and the count falls again.
  auto inFlight = std::make_shared<InFlightTicket>(framesInFlight_);
  checkCpuFrame(frame);
  {
    cv::Mat image;
    GpuImageBuffer deviceImage;
    std::shared_ptr<HuaweiMat> noHuawei;
    frameToMat(frame, image, deviceImage, noHuawei);  // refuses what the processor cannot take
  }
  // Only the first frame sets the size; later frames of another size leave the tracker as it is.
  if (!frameSizeSet_) {
    std::lock_guard<std::mutex> lock(mutex_);
    tracker_->setFrameSize(cv::Size(frame.width, frame.height));
    frameSizeSet_ = true;
  }
  ++frameCounter_;
  processor_.push(frame, frameCounter_, subscriberId_, std::move(inFlight));
  // Locked only after push, which may block until a buffer is free: handleResult needs this mutex
  // before it frees one, so holding it across push could stop both threads.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TrackResult> finished = tracker_->takeFinishedTracks();
  lastProcessedLabel = lastProcessedLabel_.load();
  return finished;
}

void RecognizerTrackingGPU::start() {
  if (!stopRequested_.load()) return;
  stopRequested_.store(false);
  processor_.subscribe(subscriberId_, resultQueue_);
  resultThread_ = std::thread(&RecognizerTrackingGPU::resultLoop, this);
}

void RecognizerTrackingGPU::stop() {
  if (stopRequested_.load()) return;
  // Unsubscribing first keeps new results out; those already queued stay there for
  // finalizeAllTracks or the next start.
  processor_.unsubscribe(subscriberId_);
  stopRequested_.store(true);
  if (resultThread_.joinable()) resultThread_.join();
}

std::vector<TrackResult> RecognizerTrackingGPU::finalizeAllTracks() {
  while (framesInFlight_.load() > 0) {
    DeviceResult result;
    // After stop no result thread empties the queue, so this thread handles what is left; while
    // running it only waits. The result is local to each turn, so its ticket goes before the count
    // is read again.
    if (stopRequested_.load() && resultQueue_->pop(result, 5)) {
      handleResult(result);
    } else if (!stopRequested_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return Recognizer_p::finalizeAllTracks();
}

void RecognizerTrackingGPU::resultLoop() {
  // A result may hold the last handle of a device buffer, which is then freed here.
  selectCudaDevice(nets().device);
  while (!stopRequested_.load()) {
    DeviceResult result;
    // The timeout brings the thread back to the stop flag when no results come.
    if (!resultQueue_->pop(result, 100)) continue;
    try {
      handleResult(result);
    } catch (const std::exception& e) {
      logResultError(e.what());
    } catch (...) {
      logResultError("Unknown error in recognizer thread");
    }
  }
}

void RecognizerTrackingGPU::handleResult(DeviceResult& result) {
  std::vector<RecognizedPlate>& plates = result.plates;
  if (!roiPolygons_.empty()) {
    plates.erase(std::remove_if(plates.begin(), plates.end(),
                                [this](const RecognizedPlate& plate) { return isOutsideRoi(plate, roiPolygons_); }),
                 plates.end());
  }
  for (RecognizedPlate& plate : plates) {
    cv::resize(plate.equalizedPlate, plate.thumbnail, cv::Size(80, 15), 0, 0, cv::INTER_LINEAR);
    // The zero size lets OpenCV derive the kernel from the sigma of 1.2.
    cv::GaussianBlur(plate.thumbnail, plate.thumbnail, cv::Size(0, 0), 1.2);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracker_->update(plates, cv::Mat());
  }
  // Set before the notification, or a woken push could look for a free buffer and miss this one.
  result.frame.buffer->free.store(true);
  processor_.notifyBufferReleased();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracker_->finalizeStaleTracks();
    // Stored under the lock after the update, so the label processFrameAsync reports belongs to a
    // frame the tracker has already taken in.
    lastProcessedLabel_.store(result.frameLabel);
  }
}

}  // namespace ZorvanNumbers
