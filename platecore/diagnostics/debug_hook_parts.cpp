/*
 * Implements three hooks that store a folder path and otherwise ignore what they are given.
 */
#include "diagnostics/debug_hook_parts.h"

namespace ZorvanNumbers {

// The slash is appended unconditionally: "out" becomes "out/", "out/" becomes "out//" and an empty
// directory becomes "/".
DebugHookPart1::DebugHookPart1(const std::string& directory) : directory_(directory + "/") {}
void DebugHookPart1::notifyFrame(const std::vector<TrackObservations>& /*tracks*/) {}
void DebugHookPart1::addFrame(const cv::Mat& /*frame*/, std::uint64_t /*label*/) {}
void DebugHookPart1::addTrack(const TrackResult& /*result*/, const TrackObservations& /*track*/) {}

DebugHookPart2::DebugHookPart2(const std::string& directory) : directory_(directory + "/") {}
void DebugHookPart2::addTrack(const TrackResult& /*result*/, const TrackObservations& /*track*/) {}

DebugHookPart3::DebugHookPart3(const std::string& directory) : directory_(directory + "/") {}
void DebugHookPart3::addTrack(const TrackResult& /*result*/, const TrackObservations& /*track*/) {}

}  // namespace ZorvanNumbers
