/*
 * Opens the video, loads the plug-in, streams the one through the other and turns the result into
 * an exit code or an exception. The video is opened first, so a bad path fails before the plug-in
 * is loaded.
 */
#include "host_run.h"

#include <chrono>
#include <memory>
#include <string>

#include "detector_stream.h"
#include "host_error.h"
#include "host_logger.h"
#include "host_plugin.h"
#include "stop_signal.h"
#include "video_opener.h"
#include "video_source.h"

namespace ZorvanHost {

namespace {

uint64_t NowMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int RunHost(const HostOptions& options, LineOutput& events, HostLogger& logger) {
  logger.Info("host: opening the video '" + options.videoPath + "'");
  const std::unique_ptr<VideoSource> video =
      OpenVideo(options.videoPath, options.startTime ? *options.startTime : NowMilliseconds());
  // A null video means that a stop signal came during opening.
  if (!video) {
    logger.Warning("host: stopped by signal " + std::to_string(StopSignal()) + " while the video was being opened");
    return ExitSignalBase + StopSignal();
  }
  HostPlugin plugin(options.pluginPath, options.pluginDirectory, logger);
  const StreamResult result = StreamVideo(plugin, *video, options, events, logger);
  if (result.abandoned) {
    // This must come before the throw, since unwinding destroys plugin, which would otherwise
    // finalise the module.
    plugin.Abandon();
    throw DetectorLeftRunning(result.failure);
  }
  if (!result.failure.empty()) {
    throw HostError(result.failure);
  }
  // Lost events are tested before the stop signal, so a run with both fails instead of answering
  // the signal's code.
  if (result.eventsLost > 0) {
    throw HostError("cannot write the events: " + std::to_string(result.events) + " were written, then " +
                    std::to_string(result.eventsLost) + " could not be (" + result.writeError + ")");
  }
  if (result.stopSignal != 0) {
    // Signal 2 gives 128 + 2 = 130.
    return ExitSignalBase + result.stopSignal;
  }
  if (result.refused > 0) {
    return ExitFramesRefused;
  }
  return result.undecodable > 0 ? ExitFramesUndecodable : ExitDone;
}

}  // namespace ZorvanHost
