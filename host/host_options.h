#pragma once
// The host program's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "detector_setting.h"
#include "zkt8/sdk_conventions.h"

namespace ZorvanHost {

// One polyline of a named polyline setting ("--polyline NAME=X,Y;X,Y;...").
struct PolylineArgument {
  std::string name;
  std::vector<ZKT8::PolylinePoint> points;
};

struct HostOptions {
  std::string pluginPath;
  std::string pluginDirectory;  // empty: the folder of the plug-in file
  std::string detectorType = "LprDetector_Zorvan";
  std::string videoPath;
  std::vector<DetectorSetting> settings;    // in command-line order
  std::vector<PolylineArgument> polylines;  // in command-line order
  std::optional<uint64_t> startTime;        // host time of the video's start; empty: now
  std::optional<int64_t> maxFrames;         // frames to deliver before the detector is destroyed
  int64_t repeat = 1;                       // times the video is delivered, each after the last
  int64_t frameRate = 0;                    // frames delivered per second at most; 0: as fast as taken
  int64_t waitTimeout = 600;                // seconds the host waits for an engine build or for the detector to end
  uint32_t logLevel = ZKT8::LogLevelProgress;
  bool help = false;
};

// Throws UsageError naming the fault. "--help" alone is enough.
HostOptions ParseHostOptions(const std::vector<std::string>& arguments);

std::string HostUsage();

}  // namespace ZorvanHost
