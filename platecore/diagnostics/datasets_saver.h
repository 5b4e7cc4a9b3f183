#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "api/track_result.h"
#include "diagnostics/dataset_settings.h"
#include "diagnostics/plate_observation.h"

namespace ZorvanNumbers {

class DatasetSampleSaver;
class DebugHookPart1;
class DebugHookPart2;
class DebugHookPart3;
class FrameHistory;
class PlatePointsSaver;

// The one object through which the plate recognisers and their tracker hand diagnostic material to the
// dataset parts. It decides nothing: each operation passes its arguments to the parts that exist, in a
// fixed order. Construction creates only the plate points saver; the other parts stay absent. No lock.
//
// Callers: RecognizerTrackingCPU (addFrame, addPlatePoints, addPlateCandidates, notifyFrame), the
// Tracker (addTrack, also for RecognizerTrackingGPU, which reaches the saver only through its tracker)
// and RecognizerSingleFast (addFrame, addTrack, notifyFrame).
class DatasetsSaver {
 public:
  // The creator keeps `settings` alive for the saver's lifetime.
  DatasetsSaver(DatasetSettings& settings, const std::string& directory);
  ~DatasetsSaver();

  DatasetsSaver(const DatasetsSaver&) = delete;
  DatasetsSaver& operator=(const DatasetsSaver&) = delete;

  void addFrame(const cv::Mat& frame, std::uint64_t label);
  void addPlateCandidates(const std::vector<PlateObservation>& plates, bool accepted);
  void addPlatePoints(const PlateObservation& plate);
  void notifyFrame(const std::vector<TrackObservations>& tracks);
  void addTrack(const TrackResult& result, const TrackObservations& track);
  void addRegions(const std::vector<cv::Rect>& regions, std::uint64_t label);

  const std::string& directory() const { return directory_; }
  const PlatePointsSaver* platePointsSaver() const { return platePointsSaver_.get(); }
  const DatasetSampleSaver* sampleSaver() const { return sampleSaver_.get(); }
  const FrameHistory* frameHistory() const { return frameHistory_.get(); }

 private:
  std::string directory_;
  std::unique_ptr<DatasetSampleSaver> sampleSaver_;
  std::unique_ptr<PlatePointsSaver> platePointsSaver_;
  std::unique_ptr<DebugHookPart1> hookPart1_;
  std::unique_ptr<DebugHookPart2> hookPart2_;
  std::unique_ptr<DebugHookPart3> hookPart3_;
  std::unique_ptr<FrameHistory> frameHistory_;
};

}  // namespace ZorvanNumbers
