#pragma once
// One detector's life on a loaded plug-in: create it, apply the settings, stream a video to it, destroy it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "host_options.h"

namespace ZorvanHost {

class HostLogger;
class HostPlugin;
class LineOutput;
class VideoSource;

struct StreamResult {
  int64_t delivered = 0;    // video frames delivered (each counted once)
  int64_t refused = 0;      // frames the detector answered with a non-zero code
  int64_t skipped = 0;      // frames the detector skipped while it built its engine
  int64_t redelivered = 0;  // of those, the frames delivered again once the engine was built
  uint64_t events = 0;      // event lines written
  uint64_t eventsLost = 0;  // events that could not be written (the first failure ends the stream)
  std::string writeError;   // why the first of them could not be written
  int64_t decoded = 0;      // frames decoded from the video, over all repetitions
  int64_t undecodable = 0;  // frames of the video that could not be decoded (see VideoSource::Undecodable)
  int stopSignal = 0;       // the signal that stopped the stream, or 0
  std::string failure;      // why the stream failed (a wait that timed out), or empty
  bool abandoned = false;   // the detector did not end in time: its plug-in must stay loaded
};

// Told after each frame: its index and how long the detector's Receive took, the copy to a device frame
// included (the frame is decoded before); for a frame delivered again, the last delivery.
using FrameObserver = std::function<void(int64_t frame, std::chrono::steady_clock::duration took)>;

// Creates a detector of options.detectorType on plugin's module with its own event sink writing to events,
// applies options' settings and polylines, delivers the video's frames (up to options.maxFrames) and destroys
// the detector, then logs the run's closing line. Reading as fast as the detector takes frames
// (options.frameRate 0), the host waits while the detector builds its engine and delivers the frame it
// skipped again; at a camera's pace the skipped frames are lost and counted. A stop signal ends the stream
// after the current frame and finishes the detector's open tracks. Throws HostError when the detector cannot
// be made or refuses a setting (the detector is destroyed first); other failures are in the result.
StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, LineOutput& events,
                         HostLogger& logger, const FrameObserver& observer = {});
// The same, writing the events to a stream.
StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, std::ostream& events,
                         HostLogger& logger, const FrameObserver& observer = {});

}  // namespace ZorvanHost
