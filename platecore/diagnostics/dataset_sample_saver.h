#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <opencv2/core/mat.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/track_result.h"
#include "diagnostics/plate_observation.h"
#include "diagnostics/sample_record.h"

namespace ZorvanNumbers {

// Turns what a plate recogniser sees into labelled dataset samples. Frames are held back until 100 newer
// frames have arrived; then each observation of the frame is classified (neighbouring frames and the
// tracks that finished meanwhile decide) and given its dataset folder. No lock: callers serialise.
class DatasetSampleSaver {
 public:
  // Told the destination of every sorted record, and of every sorted negative region (its record then
  // holds only the label and the rectangle). The part itself writes no file.
  using DestinationSink = std::function<void(const std::string& destination, const SampleRecord& record)>;

  DatasetSampleSaver();

  void setOutputDirectory(const std::string& directory);
  void setDestinationSink(DestinationSink sink) { sink_ = std::move(sink); }

  // Keeps a deep copy of the frame and its label, then trims the buffers.
  void saveFrame(const cv::Mat& frame, std::uint64_t label);
  // Files one observation; `accepted` says whether the recogniser kept it for tracking.
  void savePlateCandidate(const PlateObservation& candidate, bool accepted);
  // Adds a negative region of a frame.
  void addRegion(const cv::Rect& rect, std::uint64_t label);
  // Keeps a copy of the finished track and confirms the overlapping observations of its candidates.
  void saveTrack(const TrackResult& track, const TrackObservations& plateTrack);

  // Sorts the oldest frame when over the frame limit, then drops labels, records, regions and tracks
  // that have become too old.
  void trimBuffers();
  // Classifies the records of one frame and resolves the destination of each record and region.
  void sortFrame(std::uint64_t label);

  // Quality of a candidate from its character scores and its raw text.
  static float sampleScore(std::vector<float> characterScores, std::string rawText);
  // Five context crops of the plate rectangle (scales 1 to 3), each 64 x 32, with their names.
  static std::vector<std::pair<std::string, cv::Mat>> sampleCrops(const std::string& prefix, const cv::Mat& frame,
                                                                  const cv::Rect& rect);

  // The classification rule and its helpers.
  std::int32_t classifySample(const SampleRecord& record) const;
  bool isBesideTrackedPlate(std::uint64_t label, const cv::Rect& rect) const;
  float neighbourScore(std::uint64_t label, const cv::Rect& rect) const;
  bool isOnTrackPath(std::uint64_t label, const cv::Rect& rect) const;
  static cv::Rect interpolateTrackRect(const TrackResult& track, std::uint64_t label);

  const std::vector<std::pair<std::uint64_t, cv::Mat>>& frames() const { return frames_; }
  const std::vector<std::uint64_t>& frameLabels() const { return frameLabels_; }
  const std::vector<TrackResult>& recentTracks() const { return recentTracks_; }
  const std::map<std::uint64_t, std::vector<SampleRecord>>& samples() const { return samples_; }
  std::map<std::uint64_t, std::vector<SampleRecord>>& samples() { return samples_; }
  const std::map<std::uint64_t, std::vector<cv::Rect>>& regions() const { return regions_; }
  std::vector<std::uint64_t>& frameLabels() { return frameLabels_; }
  std::vector<TrackResult>& recentTracks() { return recentTracks_; }
  const std::string& outputDirectory() const { return outputDirectory_; }

 private:
  // Index of the first occurrence of the label in frameLabels_; -1 when absent.
  std::ptrdiff_t labelPosition(std::uint64_t label) const;

  std::vector<std::pair<std::uint64_t, cv::Mat>> frames_;
  std::size_t frameLimit_ = 100;
  double distanceFactor_ = 1.5;
  std::vector<std::uint64_t> frameLabels_;
  std::vector<TrackResult> recentTracks_;
  std::map<std::uint64_t, std::vector<SampleRecord>> samples_;
  std::map<std::uint64_t, std::vector<cv::Rect>> regions_;
  std::string outputDirectory_;
  DestinationSink sink_;
};

}  // namespace ZorvanNumbers
