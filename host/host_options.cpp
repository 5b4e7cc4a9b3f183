/*
 * Turns the command line into HostOptions, throwing UsageError at the first argument that does not
 * fit. ParseHostOptions walks the arguments in pairs of name and value. Numbers go through
 * ParseWhole with the range of their option, and polylines through ParsePolyline, which reads each
 * point with ParseCoordinate. The required paths are checked after the walk, so options may come
 * in any order. The usage text states defaults that are set in HostOptions, so the two must be
 * changed together.
 */
#include "host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host_error.h"

namespace ZorvanHost {

namespace {

// A whole number from min to max.
int64_t ParseWhole(const std::string& option, const std::string& value, int64_t min, int64_t max) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  const long long parsed = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
  // The empty test must come first, because end is still null for an empty value. With a range of
  // 0 to 3, "2x" fails since parsing stops at the x, and "7" fails as above max.
  if (value.empty() || *end != '\0' || errno == ERANGE || parsed < min || parsed > max) {
    throw UsageError(option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + value + "'");
  }
  return parsed;
}

double ParseCoordinate(const std::string& text, const std::string& argument) {
  char* end = nullptr;
  const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
  // strtod reads "nan" and "inf" as whole numbers of text and turns "1e999" into infinity, so the
  // end check alone would let them through.
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError("a polyline point is X,Y with finite numbers: '" + text + "' in '" + argument + "'");
  }
  return value;
}

PolylineArgument ParsePolyline(const std::string& argument) {
  // The first '=' ends the name; an argument without one, or with nothing before it, is refused.
  const size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("a polyline is NAME=X,Y;X,Y;..., not '" + argument + "'");
  }
  PolylineArgument polyline;
  polyline.name = argument.substr(0, equals);
  const std::string points = argument.substr(equals + 1);
  size_t start = 0;
  // The test is <= so that a trailing ';' is not ignored. "0,0;1,1" has size 7: start goes 0, 4, 8
  // and the loop ends after two points. With "0,0;" start reaches 4, equal to the size, and the
  // empty point there is refused for having no comma.
  while (start <= points.size()) {
    size_t stop = points.find(';', start);
    if (stop == std::string::npos) {
      stop = points.size();
    }
    const std::string point = points.substr(start, stop - start);
    // Only the first comma splits the point, so "1,2,3" leaves "2,3" as the second coordinate,
    // which ParseCoordinate refuses.
    const size_t comma = point.find(',');
    if (comma == std::string::npos) {
      throw UsageError(
          std::string("a polyline point is X,Y, not '").append(point).append("' in '").append(argument).append("'"));
    }
    polyline.points.push_back(
        {ParseCoordinate(point.substr(0, comma), argument), ParseCoordinate(point.substr(comma + 1), argument)});
    start = stop + 1;
  }
  if (polyline.points.size() < 2) {
    throw UsageError("a polyline needs at least two points: '" + argument + "'");
  }
  return polyline;
}

}  // namespace

HostOptions ParseHostOptions(const std::vector<std::string>& arguments) {
  HostOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Help returns at once and skips the checks for required options, but a fault in an earlier
    // argument has already thrown. After an option that awaits a value, "--help" is taken as that
    // value.
    if (option == "--help" || option == "-h") {
      options.help = true;
      return options;
    }
    // The last argument has no value to go with it. It is reported before its name is looked up,
    // so an unknown option in last place is said to need a value.
    if (i + 1 >= arguments.size()) {
      throw UsageError(option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected argument '" + option + "'");
    }
    // Advancing i here consumes the value, and the loop's own step then moves to the next option.
    // A value is taken as it stands, even when it begins with dashes.
    const std::string& value = arguments[++i];
    if (option == "--plugin") {
      options.pluginPath = value;
    } else if (option == "--plugin-dir") {
      options.pluginDirectory = value;
    } else if (option == "--detector") {
      options.detectorType = value;
    } else if (option == "--video") {
      options.videoPath = value;
    } else if (option == "--set") {
      // Settings and polylines add up when repeated; for the other options the last value wins.
      options.settings.push_back(ParseDetectorSetting(value));
    } else if (option == "--polyline") {
      options.polylines.push_back(ParsePolyline(value));
    } else if (option == "--start-time") {
      // The lower bound of 0 makes the cast to an unsigned type lossless.
      options.startTime = static_cast<uint64_t>(ParseWhole(option, value, 0, 253402300799999LL));
    } else if (option == "--max-frames") {
      options.maxFrames = ParseWhole(option, value, 0, INT64_MAX);
    } else if (option == "--repeat") {
      options.repeat = ParseWhole(option, value, 1, 1000000);
    } else if (option == "--frame-rate") {
      options.frameRate = ParseWhole(option, value, 0, 1000);
    } else if (option == "--wait-timeout") {
      options.waitTimeout = ParseWhole(option, value, 1, 86400);
    } else if (option == "--log-level") {
      options.logLevel = static_cast<uint32_t>(ParseWhole(option, value, 0, 3));
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  // A path given as an empty value is refused like one that was not given.
  if (options.pluginPath.empty()) {
    throw UsageError("--plugin is required");
  }
  if (options.videoPath.empty()) {
    throw UsageError("--video is required");
  }
  return options;
}

// The exit codes described in this text mirror ExitCode in host_run.h, and the option ranges are
// enforced in ParseHostOptions.
std::string HostUsage() {
  return R"(usage: zorvan_host --plugin PLUGIN.so --video VIDEO [options]

Loads a detector plug-in, creates one detector, hands it every frame of the video as a planar YUV 4:2:0
buffer and writes each event the detector raises as one JSON line on standard output. Logs go to
standard error.

  --plugin PATH          the plug-in shared library
  --plugin-dir DIR       the plug-in directory given to the plug-in (default: the folder of PATH)
  --detector TYPE        detector type (default LprDetector_Zorvan; also LprDetector_ZorvanParking,
                         LprDetector_ZorvanArchive)
  --video PATH           the video file
  --set NAME=VALUE       a detector setting, in order; NAME:TYPE=VALUE forces the type (text, int,
                         double, bool); known settings take their own type (minPlateAR=80 is an int)
  --polyline NAME=X,Y;X,Y;...
                         one polyline (points relative to the frame) of the polyline setting NAME;
                         repeat for more polylines of the same setting
  --start-time MS        host time of the video's first frame, in ms since 1970 (default: now)
  --max-frames N         end the video after N frames
  --repeat N             deliver the video N times in a row, the host time going on (default 1)
  --frame-rate N         deliver at most N frames a second, as a camera would: frames the detector
                         skips while it builds its engine are lost (default 0: as fast as the detector
                         takes them; the host waits for the engine and delivers skipped frames again)
  --wait-timeout S       seconds to wait for the detector's engine build, and for the detector to end
                         after the last frame, before the run fails (default 600)
  --log-level L          0 information, 1 progress (default), 2 warning, 3 error
  --help                 this text

The last log line sums the run up: frames delivered, refused, skipped while the engine was built,
events written, frames decoded and those that could not be.

Exit codes: 0 done; 1 the plug-in, the detector or the video failed, a wait timed out or the events
could not all be written; 2 bad command line; 3 done, but the detector refused some frames; 4 done,
but frames of the video could not be decoded; 128+N stopped by signal N (SIGINT, SIGTERM, SIGHUP,
SIGQUIT), the open tracks finished.

At the end of the video (or of --max-frames, or on a stop signal) the host hands the detector blank
frames until its open tracks have ended, so that each is reported.
)";
}

}  // namespace ZorvanHost
