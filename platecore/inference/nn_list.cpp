#include "inference/nn_list.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <utility>

namespace ZorvanNumbers {

NNList::NNList(std::int32_t threads, std::vector<PlateCountry> countries, std::string networksDir,
               std::string engineCacheDir, bool keepEnginesInMemory, std::int32_t device, NNPreferredBackend backend)
    : countries(std::move(countries)),
      engineCacheDir(std::move(engineCacheDir)),
      keepEnginesInMemory(keepEnginesInMemory),
      backend(backend),
      networksDir(std::move(networksDir)),
      device(device) {
  cv::setNumThreads(threads);
  singleBatchSizes = {1};
  multiBatchSizes = {1, 2, 3, 4, 6};
}

NNList::~NNList() = default;

void NNList::start() {
  if (gpuProcessor && fourPointsLoaded && plateNetsLoaded) gpuProcessor->start();
}

void NNList::stop() {
  if (gpuProcessor && fourPointsLoaded && plateNetsLoaded) gpuProcessor->stop();
}

NetworkListSettings NNList::settings() const {
  return NetworkListSettings{networksDir, engineCacheDir, keepEnginesInMemory, device, backend};
}

NetParams NNList::params(const std::string& name, const std::vector<std::int32_t>& synetBatchSizes) const {
  NetParams p = networkParams(name, settings());
  p.synetBatchSizes = synetBatchSizes;
  return p;
}

namespace {

template <class T>
bool runsOn(const NetContainer<T>& container, NNPreferredBackend kind) {
  return container.backend && container.backend->loaded && container.backend->kind == kind;
}

}  // namespace

bool NNList::usesBackendEverywhere(NNPreferredBackend kind) const {
  if (!runsOn(plateDetectorNet, kind) || !runsOn(fourPointsNet, kind) || !runsOn(plateTypeNet, kind)) return false;
  return std::all_of(ocrNets.begin(), ocrNets.end(), [kind](const auto& ocr) { return !ocr || runsOn(*ocr, kind); });
}

}  // namespace ZorvanNumbers
