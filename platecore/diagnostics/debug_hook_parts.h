/*
 * Declares three independent hook classes for DatasetsSaver, with no common base and no shared
 * state. The saver holds each by pointer and skips those that are absent; frames reach the first
 * hook only, finished tracks all three.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "api/track_result.h"
#include "diagnostics/plate_observation.h"

namespace ZorvanNumbers {

// Optional parts of the dataset facade whose handlers do nothing. Each keeps the output directory with
// "/" appended.

class DebugHookPart1 {
 public:
  explicit DebugHookPart1(const std::string& directory);
  void notifyFrame(const std::vector<TrackObservations>& tracks);
  // The Mat shares the caller's pixels, so a handler that keeps the frame must clone it, as
  // FrameHistory::push does.
  void addFrame(const cv::Mat& frame, std::uint64_t label);
  void addTrack(const TrackResult& result, const TrackObservations& track);

 private:
  std::string directory_;
};

class DebugHookPart2 {
 public:
  explicit DebugHookPart2(const std::string& directory);
  void addTrack(const TrackResult& result, const TrackObservations& track);

 private:
  std::string directory_;
};

class DebugHookPart3 {
 public:
  explicit DebugHookPart3(const std::string& directory);
  void addTrack(const TrackResult& result, const TrackObservations& track);

 private:
  std::string directory_;
};

}  // namespace ZorvanNumbers
