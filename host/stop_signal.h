#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the host to stop: the stream ends after the frame being delivered,
// the open tracks are finished and the run is closed as usual. A second such signal ends the process at once.

namespace ZorvanHost {

// Installs the handlers (once, before the stream).
void InstallStopSignals();

// The number of the signal that asked to stop, or 0.
int StopSignal();

}  // namespace ZorvanHost
