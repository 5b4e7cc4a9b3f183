#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/plate_country.h"

namespace LprZorvan {

enum class DetectorMode : std::int32_t { Archive = 0, Live = 1, Parking = 2 };
enum class DeviceKind : std::int32_t { GPU = 1, CPU = 2 };
enum class SpeedUnit : std::int32_t { Kmph = 0, Mph = 1 };

// A point in the host's relative frame coordinates (fractions of width and height).
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};
using PointList = std::vector<Point>;
using PolylineList = std::vector<PointList>;

// The most points that the "cropPolyline" setting accepts over all its polylines.
inline constexpr std::size_t kMaxCropPoints = 1000;

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// English names of every plate country code of the library.
const std::map<ZorvanNumbers::PlateCountry, std::string>& CountryNames();
// The country name of a code; empty for a code outside the table.
std::string CountryName(ZorvanNumbers::PlateCountry country);
// The codes of the names in `names` that the table knows, in code order; other names are left out.
std::vector<ZorvanNumbers::PlateCountry> CountryCodes(const std::set<std::string>& names);
// "GPU" and "CPU".
const std::map<DeviceKind, std::string>& DeviceNames();

// What an engine build needs of the settings, copied when the build is launched.
struct EngineBuildSettings {
  DeviceKind device = DeviceKind::CPU;
  std::int32_t gpuIndex = 0;
  std::int32_t cpuThreads = 0;
  std::set<std::string> countries;
  std::string gpuCacheDir;
  std::string networksDir;
};

// One detector's settings. Setters never act at once: they raise change flags that the detector
// applies on its next frame. No lock of its own: the detector's mutex guards it.
class DetectorConfig {
 public:
  explicit DetectorConfig(DetectorMode mode);

  // Change flags.
  bool RebuildEngine() const { return rebuildEngine_; }
  bool ResetPlateDetector() const { return resetPlateDetector_; }
  bool ResetVehicleRecognizer() const { return resetVehicleRecognizer_; }
  bool ResetSpeedCalculator() const { return resetSpeedCalculator_; }
  // Clears rebuildEngine, resetPlateDetector and resetVehicleRecognizer.
  void ClearRebuildEngine();
  void ClearResetPlateDetector() { resetPlateDetector_ = false; }
  void ClearResetVehicleRecognizer() { resetVehicleRecognizer_ = false; }
  void ClearResetSpeedCalculator() { resetSpeedCalculator_ = false; }

  DetectorMode Mode() const { return mode_; }
  bool IsArchive() const { return mode_ == DetectorMode::Archive; }
  std::int32_t MinInterval() const { return minInterval_; }
  FrameSize GetFrameSize() const { return frameSize_; }
  std::int32_t ForceReportTimeoutMs() const { return forceReportTimeoutMs_; }
  std::int32_t MinPlateAR() const { return minPlateAR_; }
  DeviceKind Device() const { return device_; }
  std::int32_t GpuIndex() const { return gpuIndex_; }
  std::int32_t CpuThreads() const { return cpuThreads_; }
  std::set<std::string> Countries() const { return countries_; }
  std::string GpuCacheDir() const { return gpuCacheDir_; }
  std::string NetworksDir() const { return networksDir_; }
  std::int32_t DetectorParam() const { return detectorParam_; }
  PolylineList CropAreas() const { return cropAreas_; }
  bool VehicleRecognition() const { return vehicleRecognition_; }
  bool SpeedEnabled() const { return speedEnabled_; }
  SpeedUnit GetSpeedUnit() const { return speedUnit_; }
  float CalibrationWidth() const { return calibrationWidth_; }
  float CalibrationHeight() const { return calibrationHeight_; }
  PointList CalibrationArea() const { return calibrationArea_; }
  EngineBuildSettings BuildSettings() const;

  // Speed on, a calibration area, and both calibration sizes non-zero.
  bool IsSpeedConfigValid() const;

  void SetFrameSize(std::int32_t width, std::int32_t height);
  void SetDevice(DeviceKind device, std::int32_t gpuIndex);
  void SetForceReportTimeout(std::int32_t milliseconds);  // 0 means never
  void SetMinPlateAR(std::int32_t percent) { minPlateAR_ = percent; }
  void SetCountries(const std::set<std::string>& countries);
  void SetGpuCacheDir(const std::string& directory);
  void SetNetworksDir(const std::string& directory);
  void SetCropAreas(const PolylineList& areas);
  void SetVehicleRecognition(bool enabled);
  void SetSpeedEnabled(bool enabled);
  void SetSpeedUnit(SpeedUnit unit) { speedUnit_ = unit; }
  void SetCalibrationWidth(double width);
  void SetCalibrationHeight(double height);
  void SetCalibrationArea(const PointList& area);

 private:
  void raiseSpeedResetIfValid();

  bool rebuildEngine_ = true;
  bool resetPlateDetector_ = true;
  bool resetVehicleRecognizer_ = false;
  bool resetSpeedCalculator_ = false;
  DetectorMode mode_;
  std::int32_t minInterval_;
  FrameSize frameSize_;
  std::int32_t forceReportTimeoutMs_ = -1;
  std::int32_t minPlateAR_ = 0;
  DeviceKind device_ = DeviceKind::CPU;
  std::int32_t gpuIndex_ = 0;
  std::int32_t cpuThreads_ = 0;
  std::set<std::string> countries_;
  std::string gpuCacheDir_;
  std::string networksDir_;
  std::int32_t detectorParam_ = 0;
  PolylineList cropAreas_;
  bool vehicleRecognition_ = false;
  bool speedEnabled_ = false;
  SpeedUnit speedUnit_ = SpeedUnit::Kmph;
  float calibrationWidth_ = 0.0f;
  float calibrationHeight_ = 0.0f;
  PointList calibrationArea_;
};

}  // namespace LprZorvan
