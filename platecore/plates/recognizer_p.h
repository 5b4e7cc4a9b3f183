#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "api/detector.h"
#include "api/frame.h"
#include "api/inference_engine.h"
#include "api/plate_country.h"
#include "diagnostics/dataset_settings.h"
#include "plates/frame_comparator.h"
#include "plates/motion_detector.h"

namespace ZorvanNumbers {

class DatasetsSaver;
class NNList;
class Tracker;

// The common base of the plate recognisers. Owns the engine handle with its country list, the motion
// detector and duplicate-frame comparator, the plate tracker with the mutex that guards every use of it,
// the frame counter, the frame size and the count of frames still in an asynchronous pipeline.
// Implements the track queries on the tracker; recognisers without a tracker answer them empty.
class Recognizer_p : public IDetector {
 public:
  // `engine` must be an NNList made by the recognition factory.
  explicit Recognizer_p(std::shared_ptr<IInferenceEngine> engine);
  ~Recognizer_p() override;

  void start() override;
  void stop() override;
  std::vector<std::vector<ZNPoint>> getActiveTrajectories() override;
  // Open tracks with at least one observation, with their text.
  std::vector<UnfinalizedTrack> getUnfinalizedTracks() override;
  std::vector<TrackResult> getMovedTracks(std::int32_t minCandidates, float minPlateDiagonal, float minTravel) override;
  // Waits until no frame is in flight, then finishes every open track. The next frame is handled as a
  // first frame again.
  std::vector<TrackResult> finalizeAllTracks() override;
  void reserved() override;

  // Refuses (logs and throws) a frame that is not in host memory.
  virtual void checkCpuFrame(const Frame& frame);

  // Switches dataset saving on: one saver over a copy of `settings` and `directory`, shared with the
  // tracker. Without it the recogniser never reaches the diagnostics. Call it before the first frame: the
  // pipeline threads read the saver without a lock.
  void enableDatasetsSaving(const DatasetSettings& settings, const std::string& directory);
  void setDatasetSettings(const DatasetSettings& settings);
  const std::shared_ptr<DatasetsSaver>& datasetsSaver() const { return datasetsSaver_; }
  // Handed on to the tracker when there is one.
  void setTrackerExtension(std::shared_ptr<void> extension);
  // Takes ownership of `detector`; the previous one is freed.
  void setMotionDetector(MotionDetector* detector);
  void setSkipDuplicateCheck(bool skip) { skipDuplicateCheck_ = skip; }
  bool skipDuplicateCheck() const { return skipDuplicateCheck_; }

  std::uint64_t frameCounter() const { return frameCounter_; }
  std::int32_t framesInFlight() const { return framesInFlight_.load(); }

 protected:
  NNList& nets() const;
  // A single still image: refuses frames outside host memory, counts the frame and answers a grey view
  // (a grey copy of a BGR frame).
  cv::Mat countedGreyImage(const Frame& frame);

  std::vector<PlateCountry> countries_;
  std::shared_ptr<IInferenceEngine> engine_;
  std::unique_ptr<MotionDetector> motionDetector_;
  FrameComparator frameComparator_;
  bool skipDuplicateCheck_ = false;
  DatasetSettings datasetSettings_;
  std::shared_ptr<void> trackerExtension_;
  std::shared_ptr<DatasetsSaver> datasetsSaver_;
  std::shared_ptr<Tracker> tracker_;
  std::mutex mutex_;
  std::uint64_t frameCounter_ = 0;
  cv::Size frameSize_{0, 0};  // guarded by mutex_
  std::atomic<std::int32_t> framesInFlight_{0};
};

}  // namespace ZorvanNumbers
