/*
 * Implements the parts of the recogniser around the frame loop: set-up, track queries, settings
 * and the conversion of a frame to grey. Track queries go to the tracker under the mutex and give
 * an empty result while there is no tracker. Settings meant for the tracker are also kept as
 * members, so they are not lost when it does not exist yet.
 */
#include "plates/recognizer_p.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "image/frame_conversion.h"
#include "api/geometry_conversions.h"
#include "api/global_logger.h"
#include "diagnostics/datasets_saver.h"
#include "image/gpu_image_buffer.h"
#include "inference/nn_list.h"
#include "plates/static_camera_motion_detector.h"
#include "plates/tracker.h"

namespace ZorvanNumbers {

namespace {

constexpr const char* kRecognizer = "Recognizer";

}  // namespace

// Members are initialised in the order the class declares them, not the order written here;
// countries_ has to come before engine_, as the pointer is moved from afterwards.
Recognizer_p::Recognizer_p(std::shared_ptr<IInferenceEngine> engine)
    : countries_(networkListOf(engine.get(), kRecognizer).countries),
      engine_(std::move(engine)),
      motionDetector_(std::make_unique<StaticVideoCameraMotionDetector>(cv::Size(40, 10))) {
  cv::ocl::setUseOpenCL(false);
  // Seeds the process-wide generator from which PlateTrack draws its display colours.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

Recognizer_p::~Recognizer_p() = default;

NNList& Recognizer_p::nets() const { return networkListOf(engine_.get(), kRecognizer); }

void Recognizer_p::start() {}

void Recognizer_p::stop() {}

void Recognizer_p::reserved() {}

std::vector<std::vector<ZNPoint>> Recognizer_p::getActiveTrajectories() {
  std::vector<std::vector<ZNPoint>> out;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tracker_) return out;
  for (const std::vector<cv::Point>& polygon : tracker_->getActiveTrajectories()) out.push_back(toZNPoints(polygon));
  return out;
}

std::vector<UnfinalizedTrack> Recognizer_p::getUnfinalizedTracks() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tracker_) return {};
  return tracker_->getUnfinalizedTracks(1, true);
}

std::vector<TrackResult> Recognizer_p::getMovedTracks(std::int32_t minCandidates, float minPlateDiagonal,
                                                      float minTravel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tracker_) return {};
  return tracker_->getMovedTracks(minCandidates, minPlateDiagonal, minTravel);
}

std::vector<TrackResult> Recognizer_p::finalizeAllTracks() {
  // Polls every 5 ms until no frame is in flight. The mutex is taken only afterwards, so the wait
  // does not hold up other callers that need it.
  while (framesInFlight_.load() != 0) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Reset even when there is no tracker to finalise.
  frameSize_ = cv::Size(0, 0);
  if (!tracker_) return {};
  return tracker_->finalizeAllTracks();
}

cv::Mat Recognizer_p::countedGreyImage(const Frame& frame) {
  checkCpuFrame(frame);
  cv::Mat image;
  GpuImageBuffer unused;
  std::shared_ptr<HuaweiMat> noHuawei;
  frameToMat(frame, image, unused, noHuawei);
  // Counted after the conversion, so a frame whose conversion throws does not advance the counter.
  ++frameCounter_;
  // Only three-channel images are converted; one with any other channel count is returned as it
  // is.
  if (image.channels() != 3) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

void Recognizer_p::checkCpuFrame(const Frame& frame) {
  if (frame.device != FrameDevice::CPU) logAndThrow("Recognizer was expecting a CPU frame, but given a GPU frame");
}

void Recognizer_p::enableDatasetsSaving(const DatasetSettings& settings, const std::string& directory) {
  datasetSettings_ = settings;
  datasetsSaver_ = std::make_shared<DatasetsSaver>(datasetSettings_, directory);
  std::lock_guard<std::mutex> lock(mutex_);
  if (tracker_) tracker_->setDatasetsSaver(datasetsSaver_);
}

void Recognizer_p::setDatasetSettings(const DatasetSettings& settings) { datasetSettings_ = settings; }

void Recognizer_p::setTrackerExtension(std::shared_ptr<void> extension) {
  trackerExtension_ = std::move(extension);
  std::lock_guard<std::mutex> lock(mutex_);
  if (tracker_) tracker_->setExtension(trackerExtension_);
}

void Recognizer_p::setMotionDetector(MotionDetector* detector) {
  // Takes ownership of the detector and destroys the previous one. The comparison matters:
  // resetting to the pointer already held would delete the detector and leave a dangling pointer.
  if (detector != motionDetector_.get()) motionDetector_.reset(detector);
}

}  // namespace ZorvanNumbers
