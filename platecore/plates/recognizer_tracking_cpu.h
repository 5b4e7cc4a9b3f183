#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "plates/consumer_producer_queue.h"
#include "plates/frame_with_info.h"
#include "plates/recognized_plate.h"
#include "plates/recognizer_p.h"

namespace ZorvanNumbers {

// Reads and follows plates in a video stream on the CPU. processFrame runs every stage on the caller's
// thread; processFrameAsync hands the frame to three worker threads (plate detection, plate reading,
// tracking) joined by queues of four frames and returns at once with the tracks finished so far. Both
// roads give the same tracks for the same frames.
//
// Plates are sought only inside the zones (all of the frame without zones) and only where the image
// moved or a track is expected; what is found is read from the unmasked frame. A frame that repeats the
// previous one is not searched: every open track gets a copy of its last observation.
class RecognizerTrackingCPU : public Recognizer_p {
 public:
  using FrameQueue = ConsumerProducerQueue<FrameWithInfo>;
  static constexpr int kQueueCapacity = 4;

  // `maxCandidates`: a track holding more observations is closed (0 or less: no limit). `zones` are
  // polygons in frame pixels.
  RecognizerTrackingCPU(int maxCandidates, const std::vector<std::vector<cv::Point>>& zones,
                        std::shared_ptr<IInferenceEngine> engine);
  // Stops the worker threads first.
  ~RecognizerTrackingCPU() override;

  std::vector<TrackResult> processFrame(const Frame& frame) override;
  // Starts the recogniser when it is not running (with a level 0 message). Blocks while four frames wait
  // for detection; a frame refused because the recogniser was stopped meanwhile is dropped.
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastProcessedLabel) override;
  // New empty queues and three threads; nothing when running.
  void start() override;
  // Drops every queued frame and joins the threads; the frame being tracked is finished. Nothing when
  // stopped. The tracks stay.
  void stop() override;

  bool isRunning() const { return !stopped_.load(); }
  std::uint64_t lastProcessedLabel() const { return lastProcessedLabel_.load(); }

 protected:
  // The pipeline's stages; a worker thread runs each for one frame at a time.
  // Plate rectangles found in `detectionImage` within `regions`.
  virtual std::vector<cv::Rect> detectPlates(const cv::Mat& detectionImage, const std::vector<cv::Rect>& regions);
  // Corners and warped images of the detections that lie at least 2 pixels inside the frame.
  virtual std::vector<RecognizedPlate> recognizePlates(const cv::Mat& grey, const std::vector<cv::Rect>& detections);
  // Plate types, text and the inverted-plate retry.
  virtual void readPlates(std::vector<RecognizedPlate>& plates);

  // Counts the frame, sets the frame size and zone mask on a first frame, tests for a repeated frame.
  void checkFrame(const cv::Mat& image, bool& duplicate);
  // Grey image (a copy when `copyGrey`, or when the frame's rows are not packed), detection image, motion
  // regions and track search regions.
  std::vector<cv::Rect> computeRegions(const cv::Mat& image, std::uint64_t label, cv::Mat& grey,
                                       cv::Mat& detectionImage, bool copyGrey);
  void buildRoiMask(const cv::Size& size);
  // Reads the plates and hands those with four characters or more and a plate type to the tracker.
  void updateTracker(std::vector<RecognizedPlate>& plates, std::uint64_t label, std::uint64_t index,
                     const cv::Mat& grey);
  void repeatLastCandidates(std::uint64_t label, std::uint64_t index);
  std::vector<TrackResult> collectFinished();

  const cv::Mat& roiMask() const { return roiMask_; }

 private:
  void detectionStage(const std::shared_ptr<FrameQueue>& in, const std::shared_ptr<FrameQueue>& out);
  void recognitionStage(const std::shared_ptr<FrameQueue>& in, const std::shared_ptr<FrameQueue>& out);
  void trackingStage(const std::shared_ptr<FrameQueue>& in);

  std::atomic<std::uint64_t> lastProcessedLabel_{0};
  std::vector<std::vector<cv::Point>> roiPolygons_;
  cv::Mat roiMask_;
  std::shared_ptr<FrameQueue> detectionQueue_;
  std::thread detectionThread_;
  std::shared_ptr<FrameQueue> recognitionQueue_;
  std::thread recognitionThread_;
  std::shared_ptr<FrameQueue> trackingQueue_;
  std::thread trackingThread_;
  std::atomic<bool> stopped_{true};
};

}  // namespace ZorvanNumbers
