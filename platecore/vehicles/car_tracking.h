#pragma once

// The vehicle detector and tracker behind IVehicleDetector. Per frame: a grey image restricted to the
// zones; vehicles whose tied plate was seen in a newer frame move with the plate; the tracker predicts
// and re-identifies the others; every `detectEvery`-th frame (the 1st, 6th, ... for 5) the car detector
// runs and its detections update the tracker; plate tracks seen in this frame are tied to vehicles;
// ended tracks come back as VehicleTrack records with their best view. No thread, no lock: the caller
// serialises every call.

#include "api/frame.h"
#include "api/inference_engine.h"
#include "api/unfinalized_track.h"
#include "api/vehicle_detector.h"
#include "api/vehicle_track.h"
#include "image/gpu_image_buffer.h"
#include "vehicles/car_detector.h"
#include "vehicles/vehicle_tracker.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace ZorvanNumbers {

class CarTracking : public IVehicleDetector {
 public:
  // `engine` must come from buildVehicleInferenceEngine (its car detector is used) and `detectEvery` be
  // at least 1; otherwise the problem is logged and thrown as std::runtime_error. Switches OpenCV's
  // OpenCL off for the process and seeds the C random generator.
  CarTracking(const std::vector<std::vector<cv::Point>>& zones, std::shared_ptr<IInferenceEngine> engine,
              int detectEvery = 5);
  CarTracking(const CarTracking&) = delete;
  CarTracking& operator=(const CarTracking&) = delete;
  ~CarTracking() override;

  // Host frames: GRAY or BGR; device frames: GRAY, BGR, BGRA. Other frames, and frames of another size
  // than the first one, are logged and thrown as std::runtime_error before any state changes.
  std::vector<VehicleTrack> processFrame(const Frame& frame, const std::vector<UnfinalizedTrack>& plateTracks) override;
  // Ends every live track and reports those with a scored frame.
  std::vector<VehicleTrack> finalizeAllTracks() override;
  // The live tracks, unchanged, with boxes up to their newest measurement.
  std::vector<VehicleTrack> getCurrentTracks() override;

  // The vehicle box holds at least 90 % of the plate, and a box three or more plate heights tall only
  // plates whose centre lies below its own.
  static bool isPlateInsideVehicle(const cv::Rect& vehicle, const cv::Rect& plate);

  // What removing the boxes of frame `label` from every live track would cost, given the frames in
  // `removed` already chosen for removal: 1e6 per track whose first or last measurement it is, or with
  // no other measurement in `removed`; otherwise the track's speed about that frame, weighted.
  float labelRemovalCost(std::uint64_t label, const std::unordered_set<std::uint64_t>& removed) const;

 private:
  friend class CarTrackingTestAccess;

  std::vector<VehicleTrack> step(const cv::Mat& gray, const cv::Mat& colour,
                                 const std::vector<UnfinalizedTrack>& plateTracks, std::uint64_t frameLabel);
  void buildZoneMask(cv::Size size);
  // Keeps the measured boxes of the live tracks within their budget, dropping first the entries in the
  // middle of long histories that add least (close in time, little movement).
  void pruneHistory();
  // Drops the box-history entries that hold no box and belong to no live track's output: nothing can
  // score against them any more, and without this a long-lived detector grows by one entry a frame.
  void releaseUnusedHistory();

  // Plate association: moves vehicles with their plates; answers the indices of tracks not moved.
  std::vector<int> applyPlateMotions(const cv::Mat& gray, const std::vector<UnfinalizedTrack>& plateTracks);
  bool moveTrackByPlate(const cv::Mat& gray, VehicleTrackState& track, const UnfinalizedTrack& plateTrack);
  void associatePlates(const std::vector<UnfinalizedTrack>& plateTracks, std::uint64_t frameLabel);

  // Output.
  std::vector<VehicleTrack> buildVehicleTracks(const std::vector<VehicleTrackState>& tracks, bool eraseOwnBoxes,
                                               bool withOutputBoxes);
  std::vector<VehicleTrack> collectFinishedTracks(std::uint64_t frameLabel);
  std::uint64_t oldestTrackLabel() const;

  std::shared_ptr<BoxHistory> boxHistory;
  CarDetector carDetector;
  VehicleTracker tracker;
  cv::Size imageSize;
  std::vector<VehicleTrackState> retainedTracks;
  std::vector<std::vector<cv::Point>> zones;
  cv::Mat zoneMask;
  cv::Mat zoneMask3;
  std::shared_ptr<IInferenceEngine> engine;
  int detectEvery;
  int frameCount = 0;
  cv::Size frameSize;
  GpuImageBuffer grayGpu;
};

}  // namespace ZorvanNumbers
