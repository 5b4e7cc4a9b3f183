#pragma once

// The cross-module detector: a CPU tracking plate recogniser and a vehicle attribute recogniser, each
// on its own Synet engine, over a grey image that the client copies in.

#include "api/cross_module_factory.h"
#include "api/detector.h"
#include "api/vehicle_recognizer.h"
#include "factory/cross_module_countries.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class DetectionResultImpl : public IDetectionResult {
 public:
  DetectionResultImpl(std::int32_t code_, std::vector<float> items_) : code(code_), items(std::move(items_)) {}
  std::int32_t getCode() const override { return code; }
  float getItem(std::int32_t index) const override {
    return index < 0 || static_cast<std::size_t>(index) >= items.size() ? 0.0f : items[static_cast<std::size_t>(index)];
  }

 private:
  std::int32_t code;
  std::vector<float> items;
};

struct CrossModuleTables {
  std::map<std::string, std::int32_t> brandIndex;
  std::map<std::string, std::int32_t> modelIndex;
  CrossModuleCountryTable countryTable;
  std::map<std::int32_t, std::int32_t> classIndex;
};

class ZorvanVehicleDetector : public IZorvanDetector {
 public:
  // Builds both engines from ZORVAN_NETWORKS; loading errors are logged and thrown.
  ZorvanVehicleDetector(std::int32_t rowStride, std::int32_t width, std::int32_t height, bool multithreaded,
                        std::int32_t maxCandidates, const std::vector<PlateCountry>& countries,
                        CrossModuleTables tables);
  // Over recognisers built elsewhere; the detector owns them from now on.
  ZorvanVehicleDetector(std::int32_t rowStride, std::int32_t width, std::int32_t height,
                        std::unique_ptr<IDetector> plateRecognizer,
                        std::unique_ptr<IVehicleRecognizer> vehicleRecognizer, CrossModuleTables tables);
  // Frees both recognisers, then the detector.
  void destroy() override;

  const char* getLastError() override;
  bool setImage(const std::uint8_t* pixels, std::uint64_t frameLabel) override;
  VehicleDetectionResults detect(const std::int32_t* corners) override;
  bool recognize() override;
  std::int32_t getResultCount() const override;
  DetectorTrackInfo getResult(std::int32_t track) const override;
  DetectorPlateItem getResultItem(std::int32_t track, std::int32_t item) const override;

 private:
  struct StoredTrack {
    DetectorTrackInfo info;
    std::vector<DetectorPlateItem> items;
  };

  std::unique_ptr<IDetector> plateRecognizer;
  std::unique_ptr<IVehicleRecognizer> vehicleRecognizer;
  std::int32_t rowStride;
  std::int32_t width;
  std::int32_t height;
  std::string lastErrorText;
  std::string errorText;
  std::vector<StoredTrack> results;
  CrossModuleTables tables;
  cv::Mat image;
  std::uint64_t frameLabel = 0;
};

}  // namespace ZorvanNumbers
