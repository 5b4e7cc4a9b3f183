// The engine builders of the recognition factory: each makes a network list and runs its loaders.
#include "api/recognition_factory.h"
#include "inference/nn_list.h"

namespace ZorvanNumbers {

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildInferenceEngine(
    const std::vector<PlateCountry>& countries, std::int32_t threads, const std::string& networksDir,
    const std::string& engineCacheDir, NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory) {
  // The network list takes `device` before `backend`, the reverse of this builder's own parameter
  // order.
  auto engine = std::make_shared<NNList>(threads, countries, networksDir, engineCacheDir, keepEnginesInMemory,
                                         device, backend);
  // If a loader throws, `engine` goes out of scope during unwinding, so the caller gets the
  // exception and no half-loaded list.
  engine->loadFourPointsNet();
  engine->loadPlateNets();
  return engine;
}

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildVehicleInferenceEngine(
    std::int32_t threads, const std::string& networksDir, const std::string& engineCacheDir,
    NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory) {
  // This builder takes no countries, so the list gets an empty vector. Only the car detector is
  // loaded below; reading plates needs an engine from buildInferenceEngine.
  auto engine = std::make_shared<NNList>(threads, std::vector<PlateCountry>(), networksDir, engineCacheDir,
                                         keepEnginesInMemory, device, backend);
  engine->loadCarDetector();
  return engine;
}

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(
    std::int32_t threads, const std::string& networksDir, const std::string& engineCacheDir,
    NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory) {
  auto engine = std::make_shared<NNList>(threads, std::vector<PlateCountry>(), networksDir, engineCacheDir,
                                         keepEnginesInMemory, device, backend);
  // The same corner-network loader as in buildInferenceEngine, followed here by the vehicle
  // attribute networks in place of the plate ones.
  engine->loadFourPointsNet();
  engine->loadVehicleRecognizerNets();
  return engine;
}

}  // namespace ZorvanNumbers
