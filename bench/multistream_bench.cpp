// multistream_bench: N detectors of one plug-in in one process, the host program's way, each streaming its own
// copy of a video from its own thread at a camera's pace. Prints one JSON line per stream count.
// fps_total is all frames over the wall time of the run (engine builds included); fps_sum adds up each
// stream's own rate, its frames over the time from its first to its last.
//
//   multistream_bench [--streams 1,4,8,16] [--fps 25] [--events-dir DIR] HOST OPTIONS (--plugin, --video, ...)
//
// --fps: each stream delivers at most this many frames a second (0: as fast as it goes; the host's own
// --frame-rate wins when given). A stream keeps up when its frames go out at that rate (25 a second when
// delivered as fast as they go).
// --events-dir: writes each stream's events to DIR/events_<streams>_<stream>.jsonl.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <regex>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "detector_stream.h"
#include "host_logger.h"
#include "host_options.h"
#include "host_plugin.h"
#include "video_source.h"

using namespace ZorvanHost;
using Clock = std::chrono::steady_clock;

namespace {

// The host time of every stream's first frame, so that the streams' events can be compared.
constexpr uint64_t kStartTime = 1664884800000;
// The rate a stream delivered as fast as it goes must reach to keep up.
constexpr double kCameraFps = 25.0;

struct BenchOptions {
  std::vector<int> streams{1, 4, 8, 16};
  double fps = 25.0;
  std::string eventsDirectory;
  HostOptions host;
};

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const int value = std::stoi(item);
    if (value < 1) {
      throw std::runtime_error("stream counts must be positive: " + text);
    }
    values.push_back(value);
  }
  return values;
}

BenchOptions ParseOptions(int argc, char** argv) {
  BenchOptions options;
  std::vector<std::string> host;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if ((option == "--streams" || option == "--fps" || option == "--events-dir") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (option == "--streams") {
        options.streams = ParseList(value);
      } else if (option == "--fps") {
        options.fps = std::stod(value);
      } else {
        options.eventsDirectory = value;
      }
    } else {
      host.push_back(option);
    }
  }
  options.host = ParseHostOptions(host);
  if (options.host.frameRate == 0) {
    options.host.frameRate = std::llround(options.fps);
  }
  if (!options.host.startTime) {
    options.host.startTime = kStartTime;
  }
  return options;
}

struct Stream {
  std::ostringstream events;
  std::vector<double> latencies;  // milliseconds per frame
  StreamResult result;
  Clock::time_point firstFrame;  // when the first frame was handed over
  Clock::time_point lastFrame;   // when the last frame came back
  std::string error;

  // Frames a second from the first frame handed over until the last came back.
  double Rate() const {
    const double seconds = std::chrono::duration<double>(lastFrame - firstFrame).count();
    return seconds > 0.0 ? static_cast<double>(result.delivered) / seconds : 0.0;
  }
};

// The first frame whose target list the detector raised: the frames before it went while its engine was built.
int64_t FirstTargetListFrame(const std::string& events) {
  static const std::regex targetList(
      "\"event\":\"TargetList\".*\"frame\":([0-9]+)|\"frame\":([0-9]+).*\"event\":\"TargetList\"");
  std::istringstream in(events);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_search(line, match, targetList)) {
      return std::stoll(match[1].matched ? match[1].str() : match[2].str());
    }
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a stream's events say that must not depend on timing: each event other than target lists by name with
// the countries and texts of its plates, sorted. Target lists show the tracks open when a frame is taken, and a
// plate's best frame and rectangle depend on which frames the detector's pipeline took: both on the pace.
std::vector<std::string> StableEvents(const std::string& events) {
  static const std::regex name("\"event\":\"([^\"]*)\"");
  static const std::regex plate("Plate(Country|Full)\\\\\":\\\\\"([^\\\\]*)");
  std::vector<std::string> lines;
  std::istringstream in(events);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, name) || match[1] == "TargetList") {
      continue;
    }
    std::string stable = match[1];
    for (auto it = std::sregex_iterator(line.begin(), line.end(), plate); it != std::sregex_iterator(); ++it) {
      stable += " " + (*it)[2].str();
    }
    lines.push_back(stable);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) {
    return 0.0;
  }
  const auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

double PeakMemoryMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Streams count copies of the video through count detectors at once; the stable events of the first stream of
// the first run are the reference the others are compared with.
void RunStreams(HostPlugin& plugin, const BenchOptions& options, int count, HostLogger& logger,
                std::vector<std::string>& reference) {
  std::vector<Stream> streams(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  threads.reserve(streams.size());
  const double cpuBefore = CpuSeconds();
  const Clock::time_point started = Clock::now();
  for (Stream& stream : streams) {
    threads.emplace_back([&plugin, &options, &logger, &stream] {
      try {
        VideoSource video(options.host.videoPath, *options.host.startTime);
        stream.result = StreamVideo(
            plugin, video, options.host, stream.events, logger, [&stream](int64_t frame, Clock::duration took) {
              stream.lastFrame = Clock::now();
              if (frame == 0) {
                stream.firstFrame = stream.lastFrame - took;
              }
              stream.latencies.push_back(std::chrono::duration<double, std::milli>(took).count());
            });
      } catch (const std::exception& error) {
        stream.error = error.what();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpuSeconds = CpuSeconds() - cpuBefore;

  int64_t frames = 0;
  int keepingUp = 0;
  double fpsSum = 0.0;  // each stream's frames over its own first-to-last span
  int sameEvents = 0;
  std::vector<double> all;
  std::ostringstream perStream;
  for (size_t i = 0; i < streams.size(); ++i) {
    const Stream& stream = streams[i];
    if (!stream.error.empty()) {
      std::cerr << "multistream_bench: stream " << i << ": " << stream.error << "\n";
    }
    frames += stream.result.delivered;
    const double fps = stream.Rate();
    fpsSum += fps;
    // A paced stream delivers its frames on the camera's clock, give or take the timer.
    const double target = options.host.frameRate > 0 ? static_cast<double>(options.host.frameRate) : kCameraFps;
    keepingUp += fps >= target * 0.99 ? 1 : 0;
    if (!options.eventsDirectory.empty()) {
      std::ofstream(options.eventsDirectory + "/events_" + std::to_string(count) + "_" + std::to_string(i) + ".jsonl")
          << stream.events.str();
    }
    const std::vector<std::string> events = StableEvents(stream.events.str());
    if (reference.empty()) {
      reference = events;
    }
    sameEvents += stream.error.empty() && events == reference ? 1 : 0;
    all.insert(all.end(), stream.latencies.begin(), stream.latencies.end());
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s{\"fps\":%.1f,\"p50\":%.1f,\"p95\":%.1f,\"events\":%zu,\"target_lists\":%llu,"
                  "\"first_target_list_frame\":%lld}",
                  i ? "," : "", fps, Percentile(stream.latencies, 0.5), Percentile(stream.latencies, 0.95),
                  events.size(), static_cast<unsigned long long>(stream.result.events - events.size()),
                  static_cast<long long>(FirstTargetListFrame(stream.events.str())));
    perStream << line;
  }
  std::string referenceList;
  for (const std::string& event : reference) {
    referenceList += (referenceList.empty() ? "\"" : ",\"") + event + "\"";
  }
  std::printf(
      "{\"streams\":%d,\"frames\":%lld,\"seconds\":%.2f,\"fps_total\":%.1f,\"fps_sum\":%.1f,\"cpu_seconds\":%.2f,"
      "\"cpu_ms_per_frame\":%.1f,\"latency_p50_ms\":%.1f,\"latency_p95_ms\":%.1f,\"keeping_up\":%d,\"same_events_as_"
      "single\":%d,\"peak_memory_mb\":%.0f,"
      "\"per_stream\":[%s],\"reference_events\":[%s]}\n",
      count, static_cast<long long>(frames), seconds, seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0,
      fpsSum, cpuSeconds, frames > 0 ? cpuSeconds * 1000.0 / static_cast<double>(frames) : 0.0, Percentile(all, 0.5),
      Percentile(all, 0.95), keepingUp, sameEvents, PeakMemoryMegabytes(), perStream.str().c_str(),
      referenceList.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const BenchOptions options = ParseOptions(argc, argv);
    HostLogger logger(std::cerr, options.host.logLevel);
    HostPlugin plugin(options.host.pluginPath, options.host.pluginDirectory, logger);
    std::vector<std::string> reference;
    for (const int count : options.streams) {
      RunStreams(plugin, options, count, logger, reference);
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "multistream_bench: " << error.what() << "\n";
    return 1;
  }
}
