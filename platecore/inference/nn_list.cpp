/*
 * Holds the loaded networks of one engine together with their settings, and makes second copies of
 * the plate networks for parallel passes. Copying is allowed only when the plate networks all run
 * on OpenCV DNN; the copies are then loaded anew from the source containers' parameters and
 * labels. The loaded flags, set elsewhere for the original list and here for a copy, gate both
 * copying and the GPU pipeline's start and stop.
 */
#include "inference/nn_list.h"

#include "api/global_logger.h"
#include "inference/blas_threads.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <utility>

namespace ZorvanNumbers {

NNList::NNList(std::int32_t threads, std::vector<PlateCountry> countries, std::string networksDir,
               std::string engineCacheDir, bool keepEnginesInMemory, std::int32_t device, NNPreferredBackend backend)
    : NNList(std::move(countries), std::move(networksDir), std::move(engineCacheDir), keepEnginesInMemory, device,
             backend) {
  // OpenCV's BLAS calls follow its own thread count.
  cv::setNumThreads(threads);
  // Runs after the delegated constructor has filled the members; both thread counts reach beyond
  // this object.
  setBlasThreads(threads);
}

NNList::NNList(std::vector<PlateCountry> countries, std::string networksDir, std::string engineCacheDir,
               bool keepEnginesInMemory, std::int32_t device, NNPreferredBackend backend)
    : countries(std::move(countries)),
      engineCacheDir(std::move(engineCacheDir)),
      keepEnginesInMemory(keepEnginesInMemory),
      backend(backend),
      networksDir(std::move(networksDir)),
      device(device) {}

// Members are destroyed in reverse order of declaration, so gpuProcessor, declared after the
// containers, goes before them. Moving its declaration above them would break that.
NNList::~NNList() = default;

namespace {

// The copy asks straight for the back end the source ended up on.
template <class T>
void loadLike(NetContainer<T>& copy, const NetContainer<T>& source) {
  // Works on a copy of the parameters, so the source stays as it was. The source must have a back
  // end, which canReplicatePlateNetworks has established for the callers here.
  NetParams params(source.params);
  params.backend = source.backend->kind;
  copy.load(std::move(params), source.labels);
}

}  // namespace

bool NNList::canReplicatePlateNetworks() const {
  return plateNetsLoaded && fourPointsLoaded && usesBackendEverywhere(NNPreferredBackend::OPENCV);
}

std::shared_ptr<NNList> NNList::plateNetworksReplica() const {
  if (!canReplicatePlateNetworks()) return nullptr;
  // Built without the public constructor, which would set OpenCV's thread count again.
  std::shared_ptr<NNList> copy(
      new NNList(countries, networksDir, engineCacheDir, keepEnginesInMemory, device, backend));
  loadLike(copy->fourPointsNet, fourPointsNet);
  copy->fourPointsLoaded = true;
  loadLike(copy->plateDetectorNet, plateDetectorNet);
  // Keeps one slot per plate type id, including the empty ones, so an index means the same type in
  // both lists.
  copy->ocrNets.assign(ocrNets.size(), nullptr);
  for (std::size_t i = 0; i < ocrNets.size(); ++i) {
    if (!ocrNets[i]) continue;
    copy->ocrNets[i] = std::make_shared<NetContainer<std::string>>();
    loadLike(*copy->ocrNets[i], *ocrNets[i]);
  }
  loadLike(copy->plateTypeNet, plateTypeNet);
  copy->plateNetsLoaded = true;
  return copy;
}

std::unique_ptr<NetContainer<std::string>> NNList::plateDetectorReplica() const {
  if (!canReplicatePlateNetworks()) return nullptr;
  auto copy = std::make_unique<NetContainer<std::string>>();
  loadLike(*copy, plateDetectorNet);
  return copy;
}

void NNList::start() {
  // Both flags are required because plate networks and the corner network are marked as loaded
  // separately.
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
  // Replaces the sizes from the table; a name the table lacks has already thrown in networkParams.
  p.synetBatchSizes = synetBatchSizes;
  return p;
}

namespace {

template <class T>
bool runsOn(const NetContainer<T>& container, NNPreferredBackend kind) {
  // The null test must come first, since a container that was never loaded may have no back end.
  return container.backend && container.backend->loaded && container.backend->kind == kind;
}

}  // namespace

bool NNList::usesBackendEverywhere(NNPreferredBackend kind) const {
  if (!runsOn(plateDetectorNet, kind) || !runsOn(fourPointsNet, kind) || !runsOn(plateTypeNet, kind)) return false;
  // Empty slots count as agreeing, so a list without any character network can still pass.
  return std::all_of(ocrNets.begin(), ocrNets.end(), [kind](const auto& ocr) { return !ocr || runsOn(*ocr, kind); });
}

NNList& networkListOf(IInferenceEngine* engine, const std::string& user) {
  // A null engine also gives null here, so the one test below covers both a missing engine and one
  // of another kind.
  auto* list = dynamic_cast<NNList*>(engine);
  if (list == nullptr) logAndThrow(user + " needs an inference engine built by ZorvanRecognitionFactory");
  return *list;
}

}  // namespace ZorvanNumbers
