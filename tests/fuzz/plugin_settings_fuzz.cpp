// The plug-in's setting and polyline operations, mixed with frames so that the changes are applied:
// a sequence of operations read from the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "plugin_fuzz_support.h"

namespace {

// The settings code reads a byte as an index into this table, so adding, removing or moving a name
// changes what stored inputs mean.
const char* const kNames[] = {"country_1",
                              "country_5",
                              "country_23",
                              "country_x1",
                              "country_",
                              "mode",
                              "directionDetectionAlg",
                              "SpeedCalculation",
                              "SpeedCalcCalibAreaWidth",
                              "SpeedCalcCalibAreaHeight",
                              "minPlateAR",
                              "forceReportTimeout",
                              "numOfThreads",
                              "enableVehicleRecognition",
                              "cropPolyline",
                              "SpeedCalcCalibArea"};
const char* const kValues[] = {"Russia", "Germany", "russia",        "Atlantis",      "",    "CPU",  "GPU0",
                               "GPU12",  "GPUxx9",  "ByCooridnates", "ByScaleChange", "Off", "Kmph", "Mph"};

// Picks 0 to 15 take a name from the table, and larger bytes take free text from the input, so
// known names come up often without shutting out unknown ones.
std::string Name(Fuzz::Input& in) {
  const std::uint8_t pick = in.Take<std::uint8_t>();
  if (pick < sizeof(kNames) / sizeof(kNames[0])) return kNames[pick];
  return in.Text(24);
}

// Works like Name, but with 14 table entries: pick 13 is the last of them and 14 already reads
// text.
std::string Value(Fuzz::Input& in) {
  const std::uint8_t pick = in.Take<std::uint8_t>();
  if (pick < sizeof(kValues) / sizeof(kValues[0])) return kValues[pick];
  return in.Text(24);
}

// Builds up to three polylines and hands them over under a name that may or may not be a polyline
// setting. The polylines, the pointers and the enumerator are locals, so they last only until the
// call at the end returns.
void SetPolylines(Fuzz::Input& in, LprZorvan::LprDetector& detector) {
  const std::string name = Name(in);
  const int count = in.Take<std::uint8_t>() % 4;
  std::vector<Zkt8Test::FakePolyline> polylines;
  polylines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string id = in.Text(4);
    const std::uint8_t flags = in.Take<std::uint8_t>();
    // Gives 0 to 1099 points, so an empty polyline is possible.
    std::vector<ZKT8::PolylinePoint> points(in.Take<std::uint16_t>() % 1100);
    for (auto& point : points) {
      // Mostly small coordinates, sometimes any double at all.
      if (in.Take<std::uint8_t>() & 1) {
        point.x = in.Take<double>();
        point.y = in.Take<double>();
      } else {
        // A signed byte over 64 spans -2 to about 1.98: 32 becomes 0.5, inside the unit square,
        // and 96 becomes 1.5, outside it.
        point.x = in.Take<std::int8_t>() / 64.0;
        point.y = in.Take<std::int8_t>() / 64.0;
      }
    }
    polylines.emplace_back(points);
    // The id was read whether or not it is used here, so this flag does not shift the rest of the
    // input.
    if (flags & 1) polylines.back().SetId(id);
    // Bit 2 decides whether the state is set and bit 4 which state: flags 6 set alive, 2 set not
    // alive, and 4 alone leaves the default.
    if (flags & 2) polylines.back().SetAlive((flags & 4) != 0);
  }
  // Pointers are taken only once the vector is complete, because growth could move the elements.
  std::vector<ZKT8::IPolyline*> views;
  views.reserve(polylines.size());
  for (auto& polyline : polylines) views.push_back(&polyline);
  Zkt8Test::FakePolylineEnumerator enumerator(views);
  detector.SetPolylines(name.c_str(), &enumerator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input in(data, size);
  Fuzz::PluginDetector plugin(static_cast<LprZorvan::DetectorMode>(in.Take<std::uint8_t>() % 3));
  LprZorvan::LprDetector& detector = *plugin.detector;
  // Frame operations and WarmUp share this clock, so frame times never go back between operations.
  std::uint64_t time = 1000;
  for (int op = 0; op < 64 && !in.Empty(); ++op) {
    switch (in.Take<std::uint8_t>() % 7) {
      case 0:
        detector.SetValue(Name(in).c_str(), Value(in).c_str());
        break;
      case 1:
        detector.SetValue(Name(in).c_str(), in.Take<double>());
        break;
      case 2:
        detector.SetValue(Name(in).c_str(), in.Take<std::int32_t>());
        break;
      case 3:
        detector.SetValue(Name(in).c_str(), (in.Take<std::uint8_t>() & 1) != 0);
        break;
      case 4:
        SetPolylines(in, detector);
        break;
      case 5: {
        // Steps run from 0 to 2550 ms; a step of 0 repeats the last frame's time.
        time += in.Take<std::uint8_t>() * 10u;
        Zkt8Test::FakeMediaFrame frame = Zkt8Test::FakeMediaFrame::Planar420(64, 48, time);
        detector.Receive(frame.AsMediaFrame());
        break;
      }
      default:
        // Returns without sending a frame when the fake engine already holds one.
        plugin.WarmUp(time);
        break;
    }
  }
  return 0;
}
