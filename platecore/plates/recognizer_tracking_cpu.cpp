/*
 * Follows plates through a video, either wholly on the caller's thread or through three worker
 * threads joined by queues. Both ways count the frame, test it for a repeat, prepare the grey and
 * masked images with their search regions, then detect, read and track; a repeated frame skips the
 * search and only repeats the last candidates. The tracker is shared between the threads and is
 * used under mutex_. The comparator, zone mask and motion detector are used on the caller's thread
 * without a lock, so calls that process frames must not overlap. In asynchronous use the tracks
 * returned may belong to earlier frames.
 */
#include "plates/recognizer_tracking_cpu.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <Simd/SimdLib.h>
#include <opencv2/imgproc.hpp>

#include "image/frame_conversion.h"
#include "api/global_logger.h"
#include "diagnostics/benchmark_scope.h"
#include "diagnostics/datasets_saver.h"
#include "diagnostics/trace_recording.h"
#include "image/gpu_image_buffer.h"
#include "image/pooled_mat_allocator.h"
#include "plates/dataset_observation.h"
#include "plates/plate_type_mapping.h"
#include "plates/region_mask.h"
#include "plates/tracker.h"

namespace ZorvanNumbers {

namespace {

constexpr std::size_t kMinCharacters = 4;

// A worker thread drops the frame that failed; the error goes to the log only.
void logStageError(const char* what) {
  // Logging may itself throw, and an exception that leaves a thread's function ends the program.
  try {
    GlobalLogger::logMessage(LogLevel::Error, what);
  } catch (...) {}
}

template <typename Body>
void guarded(Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    logStageError(e.what());
  } catch (...) {
    logStageError("Unknown error in recognizer thread");
  }
}

// Needs a frame in host memory; both callers run checkCpuFrame first. The other outputs of the
// conversion are dropped.
cv::Mat hostImage(const Frame& frame) {
  cv::Mat image;
  GpuImageBuffer unused;
  std::shared_ptr<HuaweiMat> noHuawei;
  frameToMat(frame, image, unused, noHuawei);
  return image;
}

}  // namespace

RecognizerTrackingCPU::RecognizerTrackingCPU(int maxCandidates, const std::vector<std::vector<cv::Point>>& zones,
                                             std::shared_ptr<IInferenceEngine> engine)
    : Recognizer_p(std::move(engine)), roiPolygons_(zones) {
  std::lock_guard<std::mutex> lock(mutex_);
  tracker_ = std::make_shared<Tracker>(countries_, maxCandidates);
}

// The stages use members of this object, and destroying a std::thread that is still joinable ends
// the program. A subclass that overrides a stage has to call stop() in its own destructor, since
// its part is already gone here.
RecognizerTrackingCPU::~RecognizerTrackingCPU() { stop(); }

void RecognizerTrackingCPU::start() {
  if (!stopped_.load()) return;
  // stop() leaves the old queues stopped, so each start needs new ones.
  detectionQueue_ = std::make_shared<FrameQueue>(kQueueCapacity);
  recognitionQueue_ = std::make_shared<FrameQueue>(kQueueCapacity);
  trackingQueue_ = std::make_shared<FrameQueue>(kQueueCapacity);
  // Has to be cleared before the threads exist: their loops test it first and would end at once.
  stopped_.store(false);
  detectionThread_ = std::thread(&RecognizerTrackingCPU::detectionStage, this, detectionQueue_, recognitionQueue_);
  recognitionThread_ = std::thread(&RecognizerTrackingCPU::recognitionStage, this, recognitionQueue_, trackingQueue_);
  trackingThread_ = std::thread(&RecognizerTrackingCPU::trackingStage, this, trackingQueue_);
}

void RecognizerTrackingCPU::stop() {
  // The exchange lets one caller do the joining; a second call returns at once, without waiting
  // for the first.
  if (stopped_.exchange(true)) return;
  // All queues are stopped before the first join, because a worker may be waiting on either side:
  // detection, for one, takes from its own queue and pushes into the next.
  detectionQueue_->stop();
  recognitionQueue_->stop();
  trackingQueue_->stop();
  detectionThread_.join();
  recognitionThread_.join();
  trackingThread_.join();
}

std::vector<TrackResult> RecognizerTrackingCPU::processFrameAsync(const Frame& frame,
                                                                  std::uint64_t& lastProcessedLabel) {
  FrameWithInfo record;
  // Taken before anything can fail and kept with the record, so a frame that throws on the way or
  // is dropped from a queue leaves the count as well.
  record.ticket = std::make_shared<InFlightTicket>(framesInFlight_);
  if (stopped_.load()) {
    GlobalLogger::logMessage(LogLevel::Error,
                             "Before calling processFrameAsync you should call method detector->start().\n"
                             " Starting detector in async mode");
    start();
  }
  checkCpuFrame(frame);
  const cv::Mat image = hostImage(frame);
  record.frameLabel = frame.frameLabel;
  checkFrame(image, record.duplicate);
  record.frameIndex = frameCounter_;
  if (!record.duplicate) {
    // The grey image is copied because the record outlives this call, while the caller may reuse
    // the frame's memory.
    record.regions = computeRegions(image, frame.frameLabel, record.frame, record.detectionImage, true);
  }
  // Repeated frames go through the queues too, so that the tracking thread sees them in their
  // place.
  detectionQueue_->push(std::move(record));
  // Read before the tracks are collected. The tracking thread stores the label under mutex_ and
  // closes stale tracks before letting go, so collectFinished waits for the tracks of this label;
  // in the other order a label could be reported without them.
  lastProcessedLabel = lastProcessedLabel_.load();
  return collectFinished();
}

std::vector<TrackResult> RecognizerTrackingCPU::processFrame(const Frame& frame) {
  checkCpuFrame(frame);
  const cv::Mat image = hostImage(frame);
  bool duplicate = false;
  checkFrame(image, duplicate);
  if (duplicate) {
    repeatLastCandidates(frame.frameLabel, frameCounter_);
  } else {
    cv::Mat grey, detectionImage;
    const std::vector<cv::Rect> regions = computeRegions(image, frame.frameLabel, grey, detectionImage, false);
    const std::vector<cv::Rect> detections = detectPlates(detectionImage, regions);
    std::vector<RecognizedPlate> plates = recognizePlates(grey, detections);
    updateTracker(plates, frame.frameLabel, frameCounter_, grey);
  }
  return collectFinished();
}

void RecognizerTrackingCPU::checkFrame(const cv::Mat& image, bool& duplicate) {
  ++frameCounter_;
  const cv::Size size(image.cols, image.rows);
  bool firstFrame = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firstFrame = frameSize_ == cv::Size(0, 0);
  }
  if (firstFrame) {
    // The size is recorded only once the mask exists: a mask that cannot be built is tried again.
    buildRoiMask(size);
    std::lock_guard<std::mutex> lock(mutex_);
    frameSize_ = size;
    tracker_->setFrameSize(size);
  }
  // With the check skipped, the comparator is not shown the image at all.
  duplicate = !skipDuplicateCheck_ && frameComparator_.isSameAsPrevious(image);
}

void RecognizerTrackingCPU::buildRoiMask(const cv::Size& size) { roiMask_ = regionMask(size, roiPolygons_); }

std::vector<cv::Rect> RecognizerTrackingCPU::computeRegions(const cv::Mat& image, std::uint64_t label, cv::Mat& grey,
                                                            cv::Mat& detectionImage, bool copyGrey) {
  // Frame-sized images on pooled storage: one per frame in flight, not allocated anew for each frame.
  if (image.channels() == 3) {
    grey = pooledMat(image.size(), CV_8UC1);
    SimdBgrToGray(image.ptr(), static_cast<std::size_t>(image.cols), static_cast<std::size_t>(image.rows),
                  image.step[0], grey.ptr(), grey.step[0]);
  } else if (copyGrey || !image.isContinuous()) {
    // The motion detector reads packed rows.
    grey = pooledMat(image.size(), CV_8UC1);
    image.copyTo(grey);
  } else {
    grey = image;
  }

  if (roiPolygons_.empty()) {
    detectionImage = grey;
  } else {
    detectionImage = pooledMat(grey.size(), CV_8UC1);
    // A mask value of 1 keeps a pixel and 0 blackens it. `grey` stays unmasked for the plate
    // reading. cv::multiply throws when sizes differ, so later frames must keep the size the mask
    // was built for.
    cv::multiply(grey, roiMask_, detectionImage, 1.0);
  }

  if (datasetsSaver_) datasetsSaver_->addFrame(image, label);

  std::vector<cv::Rect> regions;
  motionDetector_->detect(regions, detectionImage);
  // Motion is sought before locking; only the tracker's regions need the lock, as the tracking
  // thread may be updating it.
  std::lock_guard<std::mutex> lock(mutex_);
  tracker_->addTrackRegions(regions, detectionImage.size());
  return regions;
}

void RecognizerTrackingCPU::updateTracker(std::vector<RecognizedPlate>& plates, std::uint64_t label,
                                          std::uint64_t index, const cv::Mat& grey) {
  ZBenchmark::Scope scope("tracking");
  // Reading text stays outside the lock, so that it does not hold up callers collecting tracks.
  readPlates(plates);
  std::vector<RecognizedPlate> accepted;
  for (RecognizedPlate& plate : plates) {
    plate.frameLabel = label;
    plate.frameIndex = index;
    // Type index 0 counts as no plate: four characters with best type 2 pass, three characters or
    // best type 0 do not.
    if (plate.charBoxes.size() >= kMinCharacters && bestScoreIndex(plate.typeScores) != 0) {
      accepted.push_back(plate);
    } else if (datasetsSaver_) {
      datasetsSaver_->addPlateCandidates({toPlateObservation(plate)}, false);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs even when nothing was accepted, so the tracker hears of frames without plates.
  tracker_->update(accepted, grey);
  lastProcessedLabel_.store(label);
  if (datasetsSaver_) {
    datasetsSaver_->addPlateCandidates(toPlateObservations(accepted), true);
    datasetsSaver_->notifyFrame(toTrackObservations(tracker_->activeTracks()));
  }
  // Comes after the notification, which therefore still includes the tracks about to be closed.
  tracker_->finalizeStaleTracks();
}

void RecognizerTrackingCPU::repeatLastCandidates(std::uint64_t label, std::uint64_t index) {
  ZBenchmark::Scope scope("tracking");
  std::lock_guard<std::mutex> lock(mutex_);
  tracker_->repeatLastCandidates(label, index);
  lastProcessedLabel_.store(label);
  // Stale tracks are closed on repeated frames as well, just as after a normal update.
  tracker_->finalizeStaleTracks();
}

std::vector<TrackResult> RecognizerTrackingCPU::collectFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tracker_->takeFinishedTracks();
}

void RecognizerTrackingCPU::detectionStage(const std::shared_ptr<FrameQueue>& in,
                                           const std::shared_ptr<FrameQueue>& out) {
  guarded([] { ZBenchmark::setTraceThreadName("detection"); });
  while (!stopped_.load()) {
    FrameWithInfo record;
    // A pop without a record leads back to the test of stopped_, which is how the thread ends
    // after stop().
    if (!in->pop(record)) continue;
    bool handled = false;
    guarded([&] {
      if (!record.duplicate) record.detections = detectPlates(record.detectionImage, record.regions);
      handled = true;
    });
    // A frame whose detection threw is not passed on; its record goes at the end of this round and
    // the thread carries on with the next.
    if (handled) out->push(std::move(record));
  }
}

void RecognizerTrackingCPU::recognitionStage(const std::shared_ptr<FrameQueue>& in,
                                             const std::shared_ptr<FrameQueue>& out) {
  guarded([] { ZBenchmark::setTraceThreadName("recognition"); });
  while (!stopped_.load()) {
    FrameWithInfo record;
    if (!in->pop(record)) continue;
    bool handled = false;
    guarded([&] {
      // Reads from the unmasked grey image, whereas detection worked on the masked one.
      if (!record.duplicate) record.plates = recognizePlates(record.frame, record.detections);
      handled = true;
    });
    if (handled) out->push(std::move(record));
  }
}

void RecognizerTrackingCPU::trackingStage(const std::shared_ptr<FrameQueue>& in) {
  guarded([] { ZBenchmark::setTraceThreadName("tracking"); });
  while (!stopped_.load()) {
    FrameWithInfo record;
    if (!in->pop(record)) continue;
    guarded([&] {
      if (record.duplicate) {
        repeatLastCandidates(record.frameLabel, record.frameIndex);
      } else {
        updateTracker(record.plates, record.frameLabel, record.frameIndex, record.frame);
      }
    });
    // The record goes here, and with it the frame's count in flight.
  }
}

}  // namespace ZorvanNumbers
