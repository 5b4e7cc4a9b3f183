#pragma once
// One run of the host: load the plug-in, create a detector, stream the video to it, tear everything down.

#include <iosfwd>

#include "host_options.h"

namespace ZorvanHost {

class HostLogger;

enum ExitCode : int {
  ExitDone = 0,
  ExitFailed = 1,
  ExitUsage = 2,
  ExitFramesRefused = 3,
};

// Writes the detector's events to events and the run's log lines through logger. Answers ExitDone, or
// ExitFramesRefused when the detector answered some frame with a non-zero code. Throws HostError when the
// video, the plug-in, its module or the detector fails, when the detector refuses a setting or when the events
// cannot be written; whatever was created is destroyed in order first (detector, module, library).
int RunHost(const HostOptions& options, std::ostream& events, HostLogger& logger);

}  // namespace ZorvanHost
