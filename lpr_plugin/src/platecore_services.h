#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/detector.h"
#include "api/enums.h"
#include "api/geometry.h"
#include "api/inference_engine.h"
#include "api/logging_object.h"
#include "api/plate_country.h"
#include "api/vehicle_recognizer.h"

namespace LprZorvan {

// The library's builders the plug-in calls, as replaceable functions. They default to the
// library's ZorvanRecognitionFactory; tests put fakes in their place.
struct PlatecoreServices {
  std::function<std::shared_ptr<ZorvanNumbers::IInferenceEngine>(
      const std::vector<ZorvanNumbers::PlateCountry>& countries, std::int32_t threads, const std::string& networksDir,
      const std::string& cacheDir, ZorvanNumbers::NNPreferredBackend backend, std::int32_t deviceIndex,
      bool keepEnginesInMemory)>
      buildInferenceEngine;

  std::function<std::shared_ptr<ZorvanNumbers::IInferenceEngine>(
      std::int32_t threads, const std::string& networksDir, const std::string& cacheDir,
      ZorvanNumbers::NNPreferredBackend backend, std::int32_t deviceIndex, bool keepEnginesInMemory)>
      buildVehicleRecognizerInferenceEngine;

  std::function<std::shared_ptr<ZorvanNumbers::IDetector>(
      std::shared_ptr<ZorvanNumbers::IInferenceEngine> engine, std::int32_t maxCandidates,
      const ZorvanNumbers::RecognizerType& type, const std::vector<std::vector<ZorvanNumbers::ZNPoint>>& regions)>
      buildLicensePlateDetector;

  std::function<std::shared_ptr<ZorvanNumbers::IVehicleRecognizer>(
      std::shared_ptr<ZorvanNumbers::IInferenceEngine> engine)>
      buildVehicleRecognizer;

  std::function<void(ZorvanNumbers::ILoggingObject* logger)> setLogger;
};

// The library's own builders.
PlatecoreServices DefaultPlatecoreServices();

// The services in use in this process. Replace them only while no engine is being built.
PlatecoreServices& Platecore();

}  // namespace LprZorvan
