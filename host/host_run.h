#pragma once
// One run of the host: load the plug-in, create a detector, stream the video to it, tear everything down.

#include "host_error.h"
#include "host_options.h"

namespace ZorvanHost {

class HostLogger;
class LineOutput;

enum ExitCode : int {
  ExitDone = 0,
  ExitFailed = 1,
  ExitUsage = 2,
  ExitFramesRefused = 3,
  ExitFramesUndecodable = 4,
  ExitSignalBase = 128,  // plus the signal's number
};

// The detector did not end in time: its plug-in is left loaded, and the process must end without unloading
// anything (a thread of the plug-in may still run).
class DetectorLeftRunning : public HostError {
 public:
  explicit DetectorLeftRunning(const std::string& message) : HostError(message) {}
};

// Writes the detector's events to events and the run's log lines through logger. Answers ExitDone;
// ExitFramesRefused when the detector answered some frame with a non-zero code, else ExitFramesUndecodable when
// frames of the video could not be decoded; ExitSignalBase plus the signal when a stop signal ended the stream.
// Throws HostError when the video, the plug-in, its module or the detector fails, when the detector refuses a
// setting, when a wait times out or when the events cannot all be written; whatever was created is destroyed in
// order first (detector, module, library), except after DetectorLeftRunning.
int RunHost(const HostOptions& options, LineOutput& events, HostLogger& logger);

}  // namespace ZorvanHost
