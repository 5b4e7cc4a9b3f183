// The plate recogniser builder of the recognition factory.
#include <stdexcept>

#include "api/geometry_conversions.h"
#include "api/recognition_factory.h"
#include "plates/recognizer_single.h"
#include "plates/recognizer_single_fast.h"
#include "plates/recognizer_tracking_cpu.h"

namespace ZorvanNumbers {

namespace {

// Gives one polygon per region in the same order; an empty region list gives an empty polygon
// list.
std::vector<std::vector<cv::Point>> toPolygons(const std::vector<std::vector<ZNPoint>>& regions) {
  std::vector<std::vector<cv::Point>> polygons;
  polygons.reserve(regions.size());
  for (const std::vector<ZNPoint>& region : regions) polygons.push_back(toCvPoints(region));
  return polygons;
}

}  // namespace

// Picks the recogniser class by type and moves the engine into it. Only the CPU tracker takes
// maxCandidates and regions; for the two single types both arguments are ignored, and the two
// accelerator types throw before anything is built.
std::shared_ptr<IDetector> ZorvanRecognitionFactory::buildLicensePlateDetector(
    std::shared_ptr<IInferenceEngine> engine, std::int32_t maxCandidates, const RecognizerType& type,
    const std::vector<std::vector<ZNPoint>>& regions) {
  switch (type) {
    case RecognizerType::SINGLE:
      return std::make_shared<RecognizerSingle>(std::move(engine));
    case RecognizerType::SINGLE_FAST:
      return std::make_shared<RecognizerSingleFast>(std::move(engine));
    case RecognizerType::TRACKING_CPU:
      return std::make_shared<RecognizerTrackingCPU>(maxCandidates, toPolygons(regions), std::move(engine));
    case RecognizerType::TRACKING_GPU:
      throw std::runtime_error("TRACKING_GPU not supported in this build");
    case RecognizerType::TRACKING_HUAWEI:
      throw std::runtime_error("TRACKING_HUAWEI not supported in this build");
  }
  // Reached only when type holds a value that has no case above; the caller then gets a null
  // pointer rather than an exception.
  return nullptr;
}

}  // namespace ZorvanNumbers
