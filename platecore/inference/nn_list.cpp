#include "inference/nn_list.h"

#include "plates/plate_type_mapping.h"
#include "vehicles/vehicle_catalogue.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <exception>
#include <thread>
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
    if (backend == NNPreferredBackend::NVIDIA) gpuProcessor = createGpuBatchPipeline(*this);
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

void NNList::loadFourPointsNet() {
    if (fourPointsLoaded) return;
    fourPointsNet.load(params("four_points", multiBatchSizes), {});
    fourPointsLoaded = true;
}

void NNList::loadPlateNets() {
    if (plateNetsLoaded) return;
    plateDetectorNet.load(params("plate_detector", singleBatchSizes), plateDetectorLabels());

    const std::size_t typeCount = plateTypeNames().size();
    ocrNets.assign(typeCount, nullptr);
    for (std::size_t typeId = 0; typeId < typeCount; ++typeId) {
        // Each character network loads on a thread of its own; its error is handed back after the join.
        std::exception_ptr error;
        std::thread loader([this, typeId, &error] {
            try {
                loadOcrNet(static_cast<std::int32_t>(typeId));
            } catch (...) {
                error = std::current_exception();
            }
        });
        loader.join();
        if (error) std::rethrow_exception(error);
    }

    plateTypeNet.load(params("type", multiBatchSizes), {});
    plateNetsLoaded = true;
}

void NNList::loadOcrNet(std::int32_t typeId) {
    const PlateCountry country = plateTypeCountry(typeId);
    if (std::find(countries.begin(), countries.end(), country) == countries.end()) return;

    auto container = std::make_shared<NetContainer<std::string>>();
    const bool doubleLine = plateTypeDoubleLine(typeId);
    NetParams p = ocrNetworkParams(plateTypeNames().at(static_cast<std::size_t>(typeId)), doubleLine, settings());
    p.synetBatchSizes = multiBatchSizes;
    container->load(std::move(p), ocrNetworkLabels());
    ocrNets.at(static_cast<std::size_t>(typeId)) = std::move(container);
}

void NNList::loadCarDetector() {
    if (carDetectorLoaded) return;
    carDetectorNet.load(params("car_detector", singleBatchSizes), carDetectorLabels());
    carDetectorLoaded = true;
}

void NNList::loadVehicleRecognizerNets() {
    if (vehicleNetsLoaded) return;
    brandModelPointsNet.load(params("brand_model_points", {1}), getPossibleVehiclesListOnQuadrangle());
    brandModelCropNet.load(params("brand_model_crop", {1}), getPossibleVehiclesListOnRect());
    headlightsNet.load(params("headlights", {}), headlightsLabels());
    colorPointsNet.load(params("color_points", {}), colorNetworkLabels());
    colorCropNet.load(params("color_crop", {}), colorNetworkLabels());
    vehicleNetsLoaded = true;
}

namespace {

template <class T>
bool runsOn(const NetContainer<T>& container, NNPreferredBackend kind) {
    return container.backend && container.backend->loaded && container.backend->kind == kind;
}

}  // namespace

bool NNList::usesBackendEverywhere(NNPreferredBackend kind) const {
    if (!runsOn(plateDetectorNet, kind) || !runsOn(fourPointsNet, kind) || !runsOn(plateTypeNet, kind)) return false;
    return std::all_of(ocrNets.begin(), ocrNets.end(),
                       [kind](const auto& ocr) { return !ocr || runsOn(*ocr, kind); });
}

}  // namespace ZorvanNumbers
