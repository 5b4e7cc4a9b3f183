#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "crop_zones.h"
#include "cuda_devices.h"
#include "host_log.h"
#include "lpr_detector.h"

namespace LprZorvan {

using namespace ZKT8;

namespace {

const char* const kSetValueFunction = "LprZorvan::LprDetector::SetValue";
const char* const kSetPolylinesFunction = "LprZorvan::LprDetector::SetPolylines";
// The calibration area is a rectangle on the road, measured in metres: from a centimetre to a kilometre.
constexpr double kSmallestCalibrationSize = 0.01;
constexpr double kLargestCalibrationSize = 1000.0;
constexpr std::int32_t kLargestPercent = 100;
// The longest "forceReportTimeout" whose milliseconds fit an int32.
constexpr std::int32_t kLongestReportTimeout = std::numeric_limits<std::int32_t>::max() / 1000;
// Longest polyline id read from the host (ids are names or GUIDs).
constexpr std::uint32_t kLongestPolylineId = 64 * 1024;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the text from `from` on is one or more decimal digits.
bool digitsFrom(const std::string& text, std::size_t from) {
  return text.size() > from && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), isDigit);
}

// An English name of the country table, compared whole and case-sensitively.
bool isCountryName(const std::string& text) {
  const auto& names = CountryNames();
  return std::any_of(names.begin(), names.end(), [&text](const auto& entry) { return entry.second == text; });
}

// The points of every polyline of the collection, in id order.
PolylineList readAll(CollectionUtils::PolylineCollection& collection) {
  PolylineList polylines;
  collection.Reset();
  while (collection.MoveNext()) {
    IPolyline* polyline = collection.GetCurrent();
    PointList points;
    if (polyline != nullptr) {
      polyline->Reset();
      while (polyline->MoveNext()) {
        const PolylinePoint point = polyline->GetCurrent();
        points.push_back(Point{point.x, point.y});
      }
    }
    polylines.push_back(std::move(points));
  }
  return polylines;
}

// Why crop polylines cannot be used, or empty when they can. A zone needs three points or more, all
// finite; far points are fine (the library clips zones to the frame), but very many points would
// stall the mask drawing at every detector rebuild.
std::string CropProblem(const PolylineList& polylines) {
  std::size_t total = 0;
  for (const PointList& points : polylines) {
    if (points.size() < 3) return "needs at least 3 points in every polyline";
    total += points.size();
    for (const Point& point : points)
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) return "needs finite points";
  }
  if (total > kMaxCropPoints) return "allows at most " + std::to_string(kMaxCropPoints) + " points";
  return {};
}

}  // namespace

std::int32_t LprDetector::SetValue(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return InvalidArgument;
  const std::string key(name);
  const std::string text(value);
  // A value a known setting does not take: logged, refused.
  const auto refuseText = [&] {
    LPR_HOST_LOG(logger_, kHostError, kSetValueFunction, "Setting '" + key + "' does not accept '" + text + "'");
    return BadValue;
  };

  if (key.compare(0, 8, "country_") == 0) {
    // The last digit picks the slot (country_23 is the third); anything but digits names no slot.
    const char last = key.back();
    if (!digitsFrom(key, 8) || last < '1' || last > '5') {
      LPR_HOST_LOG(logger_, kHostError, kSetValueFunction,
                   "Setting '" + key + "' names no country slot 1 to 5; ignored");
      return NotSupported;
    }
    if (!text.empty() && !isCountryName(text)) {
      LPR_HOST_LOG(logger_, kHostError, kSetValueFunction,
                   "Setting '" + key + "' names no known country: '" + text + "'; ignored");
      return BadValue;
    }
    // The slots stay locked until their set is applied: a set made earlier on another thread never
    // replaces a later one.
    std::lock_guard<std::mutex> slots(settingsMutex_);
    countrySlots_[static_cast<std::size_t>(last - '1')] = text;
    const std::set<std::string> countries(countrySlots_.begin(), countrySlots_.end());
    std::lock_guard<std::mutex> lock(mutex_);
    config_->SetCountries(countries);
    return Ok;
  }
  if (key == "mode") {
    if (text == "CPU") {
      std::lock_guard<std::mutex> lock(mutex_);
      config_->SetDevice(DeviceKind::CPU, 0);
      return Ok;
    }
    if (text.compare(0, 3, "GPU") == 0 && digitsFrom(text, 3)) {
      // The whole number names the device (GPU12 is the thirteenth), which must be one this machine has.
      const std::size_t first = std::min(text.find_first_not_of('0', 3), text.size() - 1);
      const std::int32_t count = CudaDeviceCount();
      const std::string digits = text.substr(first);
      if (digits.size() > 9 || std::stoi(digits) >= count) {
        LPR_HOST_LOG(logger_, kHostError, kSetValueFunction,
                     "Setting 'mode' names GPU " + digits + ", but this machine has " + std::to_string(count) +
                         " CUDA device" + (count == 1 ? "" : "s") + "; ignored");
        return BadValue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      config_->SetDevice(DeviceKind::GPU, std::stoi(digits));
      return Ok;
    }
    return refuseText();
  }
  if (key == "directionDetectionAlg") {
    std::int32_t algorithm;
    if (text == "ByCooridnates")
      algorithm = ByCooridnates;
    else if (text == "ByScaleChange")
      algorithm = ByScaleChange;
    else
      return refuseText();
    std::lock_guard<std::mutex> lock(mutex_);
    trackRegistry_.SetAlgorithm(algorithm);
    return Ok;
  }
  if (key == "SpeedCalculation") {
    if (text != "Off" && text != "Kmph" && text != "Mph") return refuseText();
    std::lock_guard<std::mutex> lock(mutex_);
    config_->SetSpeedEnabled(text != "Off");
    if (text == "Kmph") config_->SetSpeedUnit(SpeedUnit::Kmph);
    if (text == "Mph") config_->SetSpeedUnit(SpeedUnit::Mph);
    return Ok;
  }
  return NotSupported;
}

std::int32_t LprDetector::SetValue(const char* name, double value) {
  if (name == nullptr) return InvalidArgument;
  const std::string key(name);
  if (key != "SpeedCalcCalibAreaWidth" && key != "SpeedCalcCalibAreaHeight") return NotSupported;
  // A size out of this range gives no speed, a speed of 0 or an infinite one: refused, not stored.
  if (!std::isfinite(value) || value < kSmallestCalibrationSize || value > kLargestCalibrationSize) {
    std::ostringstream text;
    text << "Setting '" << key << "' of " << value << " is refused: the calibration area's size must be from "
         << kSmallestCalibrationSize << " to " << kLargestCalibrationSize << " metres";
    LPR_HOST_LOG(logger_, kHostError, kSetValueFunction, text.str());
    return BadValue;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (key == "SpeedCalcCalibAreaWidth")
    config_->SetCalibrationWidth(static_cast<float>(value));
  else
    config_->SetCalibrationHeight(static_cast<float>(value));
  return Ok;
}

std::int32_t LprDetector::SetValue(const char* name, std::int32_t value) {
  if (name == nullptr) return InvalidArgument;
  const std::string key(name);
  const auto refuse = [&](std::int32_t smallest, std::int32_t largest, const std::string& unit) {
    LPR_HOST_LOG(logger_, kHostError, kSetValueFunction,
                 "Setting '" + key + "' of " + std::to_string(value) + unit + " is out of range " +
                     std::to_string(smallest) + " to " + std::to_string(largest) + "; ignored");
    return BadValue;
  };
  if (key == "minPlateAR") {
    if (value < 0 || value > kLargestPercent) return refuse(0, kLargestPercent, "");
    std::lock_guard<std::mutex> lock(mutex_);
    config_->SetMinPlateAR(value);
    return Ok;
  }
  if (key == "forceReportTimeout") {
    // 0 turns early reports off.
    if (value < 0 || value > kLongestReportTimeout) return refuse(0, kLongestReportTimeout, " seconds");
    std::lock_guard<std::mutex> lock(mutex_);
    config_->SetForceReportTimeout(value * 1000);
    return Ok;
  }
  // Accepted for the host's sake; neither has an effect.
  if (key == "numOfThreads") return value < 0 ? refuse(0, std::numeric_limits<std::int32_t>::max(), "") : Ok;
  if (key == "FrameScale") return Ok;
  return NotSupported;
}

std::int32_t LprDetector::SetValue(const char* name, bool value) {
  if (name == nullptr) return InvalidArgument;
  if (std::strcmp(name, "enableVehicleRecognition") != 0) return NotSupported;
  std::lock_guard<std::mutex> lock(mutex_);
  config_->SetVehicleRecognition(value);
  return Ok;
}

std::int32_t LprDetector::SetRectangles(const char*, IRectangleEnumerator*) { return NotSupported; }

std::int32_t LprDetector::SetMask(const char*, IContract*) { return NotSupported; }

std::int32_t LprDetector::SetPolylines(const char* name, IPolylineEnumerator* polylines) {
  if (name == nullptr || polylines == nullptr) return InvalidArgument;
  const std::string key(name);
  PolylineList all;
  std::vector<std::string> ids;
  // The collection stays locked until its polylines are applied, as the country slots.
  std::lock_guard<std::mutex> guard(settingsMutex_);
  {
    CollectionUtils::PolylineCollection& stored = polylineParameters_[key];
    // Merged into a copy first: a refused change leaves the stored polylines as they were.
    CollectionUtils::PolylineCollection collection = stored;
    ReadPolylines(collection, polylines);
    if (key != "cropPolyline" && key != "SpeedCalcCalibArea") {
      stored = collection;
      return NotSupported;
    }
    all = readAll(collection);
    const std::string problem = key == "cropPolyline" ? CropProblem(all) : std::string();
    if (!problem.empty()) {
      LPR_HOST_LOG(logger_, kHostError, kSetPolylinesFunction, "Setting 'cropPolyline' " + problem + "; ignored");
      return BadValue;
    }
    stored = collection;
    for (const auto& element : collection.GetElements()) ids.push_back(element.first);
  }
  if (key == "cropPolyline") {
    // Zones that search less than they seem to are taken all the same, with one warning.
    std::string warning;
    for (const std::string& problem : CropZoneProblems(ids, all)) warning += (warning.empty() ? "" : "; ") + problem;
    if (!warning.empty())
      LPR_HOST_LOG(logger_, kHostWarning, kSetPolylinesFunction, "Setting 'cropPolyline': " + warning);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (key == "cropPolyline")
    config_->SetCropAreas(all);
  else
    config_->SetCalibrationArea(all.empty() ? PointList() : all.front());
  return Ok;
}

IPolylineEnumerator* LprDetector::ReadPolylines(CollectionUtils::PolylineCollection& collection,
                                                IPolylineEnumerator* polylines) {
  auto& elements = collection.GetElements();
  polylines->Reset();
  while (polylines->MoveNext()) {
    IPolyline* polyline = polylines->GetCurrent();
    std::string id = "INVALID";
    if (auto* properties = QueryContractAs<IPropertiesGetter>(polyline)) {
      std::uint32_t size = 0;
      // The size comes from the host: one beyond any id is not allocated (the id stays "INVALID").
      if (properties->GetValue("id", nullptr, &size) == BufferTooSmall && size <= kLongestPolylineId) {
        std::vector<char> buffer(size);
        std::uint32_t capacity = size;
        if (properties->GetValue("id", buffer.data(), &capacity) == Ok) id.assign(buffer.data(), size);
      }
    }
    bool alive = false;
    auto* properties = QueryContractAs<IPropertiesGetter>(polyline);
    if (properties != nullptr && properties->GetValue("is_alive", &alive) == Ok && alive) {
      CollectionUtils::Polyline copy(*polyline);
      const auto found = elements.find(id);
      if (found == elements.end())
        elements.emplace(id, std::move(copy));
      else
        found->second = std::move(copy);
    } else {
      elements.erase(id);
    }
  }
  collection.Reset();
  return &collection;
}

}  // namespace LprZorvan
