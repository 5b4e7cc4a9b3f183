// The engine builders of the recognition factory: each makes a network list and runs its loaders.
#include "api/recognition_factory.h"
#include "factory/network_loading.h"
#include "gpu/gpu_batch_pipeline_maker.h"

namespace ZorvanNumbers {

namespace {

// A list not loaded yet; an NVIDIA list gets its GPU batch pipeline, stopped (which throws, logged,
// when the pipeline cannot be made).
std::shared_ptr<NNList> networkList(std::int32_t threads, const std::vector<PlateCountry>& countries,
                                    const std::string& networksDir, const std::string& engineCacheDir,
                                    NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory) {
  auto list =
      std::make_shared<NNList>(threads, countries, networksDir, engineCacheDir, keepEnginesInMemory, device, backend);
  if (backend == NNPreferredBackend::NVIDIA) list->gpuProcessor = createGpuBatchPipeline(*list);
  return list;
}

}  // namespace

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildInferenceEngine(
    const std::vector<PlateCountry>& countries, std::int32_t threads, const std::string& networksDir,
    const std::string& engineCacheDir, NNPreferredBackend backend, std::int32_t device, bool keepEnginesInMemory) {
  auto engine = networkList(threads, countries, networksDir, engineCacheDir, backend, device, keepEnginesInMemory);
  loadFourPointsNet(*engine);
  loadPlateNets(*engine);
  return engine;
}

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildVehicleInferenceEngine(
    std::int32_t threads, const std::string& networksDir, const std::string& engineCacheDir, NNPreferredBackend backend,
    std::int32_t device, bool keepEnginesInMemory) {
  auto engine = networkList(threads, {}, networksDir, engineCacheDir, backend, device, keepEnginesInMemory);
  loadCarDetector(*engine);
  return engine;
}

std::shared_ptr<IInferenceEngine> ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(
    std::int32_t threads, const std::string& networksDir, const std::string& engineCacheDir, NNPreferredBackend backend,
    std::int32_t device, bool keepEnginesInMemory) {
  auto engine = networkList(threads, {}, networksDir, engineCacheDir, backend, device, keepEnginesInMemory);
  loadFourPointsNet(*engine);
  loadVehicleRecognizerNets(*engine);
  return engine;
}

}  // namespace ZorvanNumbers
