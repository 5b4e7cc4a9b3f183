#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "api/geometry.h"
#include "detector_config.h"

namespace LprZorvan {

// A rectangle as fractions of the frame's width and height.
struct RelativeRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const RelativeRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

RelativeRect NormalizeRect(const ZorvanNumbers::ZNRect& rect, const FrameSize& frameSize);

// State handed to a host target.
enum TargetStatus : std::int32_t { Continuing = 0, Appeared = 1, Disappeared = 2 };

struct TargetInfo {
  RelativeRect rect;
  std::int32_t status = Continuing;
};

struct PlateHypothesis {
  std::int32_t quality = 0;  // 0..100
  std::string country;       // English name
  std::uint64_t frameLabel = 0;
  RelativeRect rect;
};

struct VehicleAttributes {
  std::int32_t vehicleClass = 0;
  std::string brand;
  std::string model;
  std::string color;
  std::int32_t headlights = 0;
};

// The data of one "plateRecognized" event.
struct PlateReport {
  std::uint64_t timeBegin = 0;
  std::uint64_t timeEnd = 0;
  std::int32_t direction = 0;
  std::optional<double> speed;
  std::map<std::string, PlateHypothesis> hypotheses;  // by plate text
  std::optional<VehicleAttributes> vehicle;
};

// What the engine hands the detector for one track in one frame.
struct TrackRecord {
  std::int32_t trackId = 0;
  std::optional<TargetInfo> target;
  std::optional<PlateReport> report;
};

// The engine's report state of one open track.
struct TrackState {
  std::int32_t status = Appeared;
  bool reported = false;
  std::int32_t bestQuality = 0;
  std::optional<PlateReport> report;
  RelativeRect lastRect;
  std::uint32_t missedFrames = 0;  // consecutive frames without the track
  bool seenThisFrame = false;
  double speedSum = 0.0;   // sum of speed x time step
  double sampledMs = 0.0;  // sum of the time steps sampled
  std::uint64_t firstSampleLabel = 0;
  std::uint64_t lastSampleLabel = 0;
};

// Codes the host receives for the library's values; values without a row give 0.
std::int32_t DirectionCode(std::int32_t vehicleDirection);
std::int32_t VehicleClassCode(std::int32_t vehicleClass);
std::int32_t HeadlightsCode(std::int32_t headlights);

// Quality 0..100 of a reliability; a NaN gives INT_MIN.
std::int32_t QualityOf(float reliability);

}  // namespace LprZorvan
