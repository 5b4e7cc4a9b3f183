/*
 * Fills the containers of an NNList in groups, each guarded by a flag that is set as the last
 * step, so a throw part-way leaves the flag false and the next call loads the whole group again.
 * loadPlateNets first sizes the ocrNets table and then has loadOcrNet fill it entry by entry; the
 * other loaders call load on their containers directly.
 */
#include "factory/network_loading.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "plates/plate_type_mapping.h"
#include "api/vehicle_catalogue.h"

namespace ZorvanNumbers {

void loadFourPointsNet(NNList& list) {
  if (list.fourPointsLoaded) return;
  list.fourPointsNet.load(list.params("four_points", list.multiBatchSizes), {});
  list.fourPointsLoaded = true;
}

void loadPlateNets(NNList& list) {
  if (list.plateNetsLoaded) return;
  list.plateDetectorNet.load(list.params("plate_detector", list.singleBatchSizes), plateDetectorLabels());

  const std::size_t typeCount = plateTypeNames().size();
  // The table needs its full size before the loop, because loadOcrNet stores through at(), which
  // throws past the end. A retry after a failure also starts from null entries again.
  list.ocrNets.assign(typeCount, nullptr);
  for (std::size_t typeId = 0; typeId < typeCount; ++typeId) {
    // Each character network loads on a thread of its own; its error is handed back after the join.
    std::exception_ptr error;
    std::thread loader([&list, typeId, &error] {
      // An exception that left the thread function would end the process through std::terminate,
      // so it is carried out in error instead. Capturing error by reference holds because the join
      // comes before it goes out of scope.
      try {
        loadOcrNet(list, static_cast<std::int32_t>(typeId));
      } catch (...) {
        error = std::current_exception();
      }
    });
    loader.join();
    if (error) std::rethrow_exception(error);
  }

  list.plateTypeNet.load(list.params("type", list.multiBatchSizes), {});
  list.plateNetsLoaded = true;
}

void loadOcrNet(NNList& list, std::int32_t typeId) {
  const PlateCountry country = plateTypeCountry(typeId);
  if (std::find(list.countries.begin(), list.countries.end(), country) == list.countries.end()) return;

  auto container = std::make_shared<NetContainer<std::string>>();
  const bool doubleLine = plateTypeDoubleLine(typeId);
  NetParams p = ocrNetworkParams(plateTypeNames().at(static_cast<std::size_t>(typeId)), doubleLine, list.settings());
  p.synetBatchSizes = list.multiBatchSizes;
  container->load(std::move(p), ocrNetworkLabels());
  // Stored only after load has returned, so an entry is either null or a loaded container.
  list.ocrNets.at(static_cast<std::size_t>(typeId)) = std::move(container);
}

void loadCarDetector(NNList& list) {
  if (list.carDetectorLoaded) return;
  list.carDetectorNet.load(list.params("car_detector", list.singleBatchSizes), carDetectorLabels());
  list.carDetectorLoaded = true;
}

void loadVehicleRecognizerNets(NNList& list) {
  if (list.vehicleNetsLoaded) return;
  list.brandModelPointsNet.load(list.params("brand_model_points", {1}), getPossibleVehiclesListOnQuadrangle());
  list.brandModelCropNet.load(list.params("brand_model_crop", {1}), getPossibleVehiclesListOnRect());
  list.headlightsNet.load(list.params("headlights", {}), headlightsLabels());
  list.colorPointsNet.load(list.params("color_points", {}), colorNetworkLabels());
  list.colorCropNet.load(list.params("color_crop", {}), colorNetworkLabels());
  list.vehicleNetsLoaded = true;
}

}  // namespace ZorvanNumbers
