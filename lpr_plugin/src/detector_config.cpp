/*
 * Keeps a detector's settings and records in flags which parts a change has made stale. Setters
 * store the value and raise the matching flag: one for the whole engine, others for the plate
 * detector, vehicle recogniser and speed calculator. The flags add up over several changes until
 * they are cleared. The tables at the top translate country codes and device kinds to names.
 */
#include "detector_config.h"

#include <cmath>
#include <limits>

namespace LprZorvan {

using ZorvanNumbers::PlateCountry;

const std::map<PlateCountry, std::string>& CountryNames() {
  static const std::map<PlateCountry, std::string> names = [] {
    // The position is the numeric code: Armenia is 0, Argentina 1, Not number 50. An entry
    // inserted or moved shifts the codes after it, so the order must match PlateCountry.
    const char* const list[] = {
        "Armenia", "Argentina",  "Austria",    "Azerbaijan",  "Belgium",    "Bulgaria",     "Brunei",   "Brazil",
        "Belarus", "Cyprus",     "Czechia",    "Germany",     "Colombia",   "Denmark",      "Estonia",  "Egypt",
        "Spain",   "Finland",    "France",     "Georgia",     "Greece",     "Croatia",      "Hungary",  "Ireland",
        "Italy",   "Kyrgyzstan", "Kazakhstan", "Lithuania",   "Luxembourg", "Latvia",       "Moldova",  "Myanmar",
        "Malta",   "Mexico",     "Malaysia",   "Netherlands", "Peru",       "Poland",       "Portugal", "Romania",
        "Russia",  "Sweden",     "Slovenia",   "Slovakia",    "Tajikistan", "Turkmenistan", "Ukraine",  "Uzbekistan",
        "Vietnam", "Other",      "Not number"};
    std::map<PlateCountry, std::string> table;
    std::int32_t code = 0;
    for (const char* name : list) table.emplace(static_cast<PlateCountry>(code++), name);
    return table;
  }();
  return names;
}

// A code outside the table gives an empty string.
std::string CountryName(PlateCountry country) {
  const auto& names = CountryNames();
  const auto found = names.find(country);
  return found == names.end() ? std::string() : found->second;
}

// Walks the table, not the argument, so unknown names drop out silently and the result is in code
// order: Belarus and Belgium give 4, then 8.
std::vector<PlateCountry> CountryCodes(const std::set<std::string>& names) {
  std::vector<PlateCountry> codes;
  for (const auto& [code, name] : CountryNames())
    if (names.count(name) != 0) codes.push_back(code);
  return codes;
}

const std::map<DeviceKind, std::string>& DeviceNames() {
  static const std::map<DeviceKind, std::string> names{{DeviceKind::GPU, "GPU"}, {DeviceKind::CPU, "CPU"}};
  return names;
}

DetectorConfig::DetectorConfig(DetectorMode mode)
    : mode_(mode), minInterval_(mode == DetectorMode::Parking ? 150 : 0) {}

// Lowers the two narrower flags too, but leaves resetSpeedCalculator_ as it is.
void DetectorConfig::ClearRebuildEngine() {
  rebuildEngine_ = false;
  resetPlateDetector_ = false;
  resetVehicleRecognizer_ = false;
}

// The values are passed by position, so their order must follow EngineBuildSettings.
EngineBuildSettings DetectorConfig::BuildSettings() const {
  return EngineBuildSettings{device_, gpuIndex_, cpuThreads_, countries_, gpuCacheDir_, networksDir_};
}

bool DetectorConfig::IsSpeedConfigValid() const {
  // A NaN is not zero, but neither it nor an infinity can calibrate anything.
  return speedEnabled_ && !calibrationArea_.empty() && calibrationWidth_ != 0.0f && calibrationHeight_ != 0.0f &&
         std::isfinite(calibrationWidth_) && std::isfinite(calibrationHeight_);
}

void DetectorConfig::SetFrameSize(std::int32_t width, std::int32_t height) {
  if (width == frameSize_.width && height == frameSize_.height) return;
  frameSize_ = {width, height};
  resetPlateDetector_ = true;
  // The speed calibration is in pixels of the frame.
  raiseSpeedResetIfValid();
}

// A new index counts as a change even when the device is the CPU.
void DetectorConfig::SetDevice(DeviceKind device, std::int32_t gpuIndex) {
  if (device == device_ && gpuIndex == gpuIndex_) return;
  device_ = device;
  gpuIndex_ = gpuIndex;
  rebuildEngine_ = true;
}

void DetectorConfig::SetForceReportTimeout(std::int32_t milliseconds) {
  // Zero means practically no timeout: 2147483647 ms is about 24 days.
  forceReportTimeoutMs_ = milliseconds == 0 ? std::numeric_limits<std::int32_t>::max() : milliseconds;
}

void DetectorConfig::SetCountries(const std::set<std::string>& countries) {
  if (countries == countries_) return;
  countries_ = countries;
  rebuildEngine_ = true;
}

void DetectorConfig::SetGpuCacheDir(const std::string& directory) {
  if (directory == gpuCacheDir_) return;
  gpuCacheDir_ = directory;
  rebuildEngine_ = true;
}

void DetectorConfig::SetNetworksDir(const std::string& directory) {
  if (directory == networksDir_) return;
  networksDir_ = directory;
  rebuildEngine_ = true;
}

// The areas are not compared, so setting the same ones again still resets the plate detector.
void DetectorConfig::SetCropAreas(const PolylineList& areas) {
  cropAreas_ = areas;
  resetPlateDetector_ = true;
}

void DetectorConfig::SetVehicleRecognition(bool enabled) {
  if (enabled == vehicleRecognition_) return;
  vehicleRecognition_ = enabled;
  resetVehicleRecognizer_ = true;
}

void DetectorConfig::SetSpeedEnabled(bool enabled) {
  if (enabled == speedEnabled_) return;
  speedEnabled_ = enabled;
  // Runs after the new value is stored, so switching speed off raises nothing, while switching it
  // on does once the calibration is complete.
  raiseSpeedResetIfValid();
}

void DetectorConfig::SetCalibrationWidth(double width) {
  calibrationWidth_ = static_cast<float>(width);
  raiseSpeedResetIfValid();
}

void DetectorConfig::SetCalibrationHeight(double height) {
  calibrationHeight_ = static_cast<float>(height);
  raiseSpeedResetIfValid();
}

void DetectorConfig::SetCalibrationArea(const PointList& area) {
  calibrationArea_ = area;
  raiseSpeedResetIfValid();
}

// Lets the calibration arrive piece by piece: with speed enabled, width 3 and height 5 raise
// nothing while the area is empty, and setting the area then raises the flag. A change that makes
// the calibration invalid leaves a flag raised earlier standing.
void DetectorConfig::raiseSpeedResetIfValid() {
  if (IsSpeedConfigValid()) resetSpeedCalculator_ = true;
}

}  // namespace LprZorvan
