#include "host_run.h"

#include <chrono>
#include <ostream>

#include "detector_stream.h"
#include "host_error.h"
#include "host_logger.h"
#include "host_plugin.h"
#include "video_source.h"

namespace ZorvanHost {

namespace {

uint64_t NowMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int RunHost(const HostOptions& options, std::ostream& events, HostLogger& logger) {
  VideoSource video(options.videoPath, options.startTime ? *options.startTime : NowMilliseconds());
  HostPlugin plugin(options.pluginPath, options.pluginDirectory, logger);
  const StreamResult result = StreamVideo(plugin, video, options, events, logger);
  // Events lost on the way out (a full disk, a closed output) fail the run.
  if (!events.flush()) {
    throw HostError("cannot write the events: " + std::to_string(result.events) +
                    " were raised, not all of them reached the output");
  }
  return result.refused > 0 ? ExitFramesRefused : ExitDone;
}

}  // namespace ZorvanHost
