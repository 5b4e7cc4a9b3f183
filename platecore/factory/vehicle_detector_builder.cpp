// The recognition factory's builder of the vehicle detector and tracker.
#include "api/geometry_conversions.h"
#include "api/recognition_factory.h"
#include "vehicles/car_tracking.h"

#include <utility>

namespace ZorvanNumbers {

// Each zone becomes one polygon in the same order, and no zones give an empty polygon list. The
// engine is taken by value and moved on, so the tracker shares it with any copy the caller keeps.
std::shared_ptr<IVehicleDetector> ZorvanRecognitionFactory::buildVehicleDetector(
    std::shared_ptr<IInferenceEngine> engine, const std::vector<std::vector<ZNPoint>>& zones) {
  std::vector<std::vector<cv::Point>> polygons;
  polygons.reserve(zones.size());
  for (const std::vector<ZNPoint>& zone : zones) polygons.push_back(toCvPoints(zone));
  return std::make_shared<CarTracking>(polygons, std::move(engine), 5);
}

}  // namespace ZorvanNumbers
