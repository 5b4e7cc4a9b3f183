#pragma once
// One detector's life on a loaded plug-in: create it, apply the settings, stream a video to it, destroy it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "host_options.h"

namespace ZorvanHost {

class HostLogger;
class HostPlugin;
class VideoSource;

struct StreamResult {
  int64_t delivered = 0;
  int64_t refused = 0;  // frames the detector answered with a non-zero code
  uint64_t events = 0;  // event lines written
};

// Told after each frame: its index and how long the detector's Receive took, the copy to a device frame
// included (the frame is decoded before).
using FrameObserver = std::function<void(int64_t frame, std::chrono::steady_clock::duration took)>;

// Creates a detector of options.detectorType on plugin's module with its own event sink writing to events,
// applies options' settings and polylines, delivers the video's frames (up to options.maxFrames) and destroys
// the detector. Throws HostError when the detector cannot be made or refuses a setting (the detector is
// destroyed first).
StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, std::ostream& events,
                         HostLogger& logger, const FrameObserver& observer = {});

}  // namespace ZorvanHost
