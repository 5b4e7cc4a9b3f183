#include "engine_registry.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/path.hpp>

#include "engine_cache/gpu_engine_cache.h"
#include "platecore_services.h"

namespace LprZorvan {

using ZorvanNumbers::NNPreferredBackend;

boost::shared_mutex& EngineBuildLock() {
  static boost::shared_mutex lock;
  return lock;
}

std::string MakeEngineKey(const EngineBuildSettings& settings) {
  std::ostringstream key;
  key << DeviceNames().at(settings.device) << settings.gpuIndex << "-" << settings.cpuThreads;
  for (const std::string& country : settings.countries) key << "-" << country;
  key << "-" << settings.gpuCacheDir;
  return key.str();
}

namespace {

// A relative coordinate in pixels, truncated toward zero and kept within int.
std::int32_t toPixel(double relative, std::int32_t size) {
  const double pixels = relative * static_cast<double>(size);
  if (!(pixels > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(pixels < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(pixels);
}

// The engine's cache directory; on the GPU the cache is checked before the directory is named, so a
// rejected cache is made again, empty, for this build.
struct CachePlan {
  std::string directory;
  std::int32_t threads = 0;
  NNPreferredBackend backend = NNPreferredBackend::OPENCV;
  bool gpu = false;
};

CachePlan planCache(const EngineBuildSettings& settings, const std::string& kind) {
  CachePlan plan;
  plan.gpu = settings.device == DeviceKind::GPU;
  if (plan.gpu) VerifyGpuCache(kind);
  plan.directory = GpuCacheDirectory(kind);
  plan.threads = plan.gpu ? 0 : settings.cpuThreads;
  plan.backend = plan.gpu ? NNPreferredBackend::NVIDIA : NNPreferredBackend::OPENCV;
  return plan;
}

void finishBuild(const std::shared_ptr<ZorvanNumbers::IInferenceEngine>& engine, const CachePlan& plan) {
  if (!engine) throw std::runtime_error("Unable to create IInferenceEngine");
  if (plan.gpu && !plan.directory.empty()) WriteVerificationFile(boost::filesystem::path(plan.directory));
  engine->start();
}

}  // namespace

InferenceEngineWrapper::InferenceEngineWrapper(const EngineBuildSettings& settings) {
  std::vector<ZorvanNumbers::PlateCountry> countries;
  for (const auto& [code, name] : CountryNames())
    if (settings.countries.count(name) != 0) countries.push_back(code);
  const CachePlan plan = planCache(settings, "lpr");
  engine_ = Platecore().buildInferenceEngine(countries, plan.threads, settings.networksDir, plan.directory,
                                             plan.backend, settings.gpuIndex, plan.directory.empty());
  finishBuild(engine_, plan);
}

std::shared_ptr<ZorvanNumbers::IDetector> InferenceEngineWrapper::CreatePlateDetector(
    const DetectorConfig& config, ZorvanNumbers::RecognizerType type) const {
  const FrameSize size = config.GetFrameSize();
  std::vector<std::vector<ZorvanNumbers::ZNPoint>> regions;
  for (const PointList& polyline : config.CropAreas()) {
    std::vector<ZorvanNumbers::ZNPoint> region;
    for (const Point& point : polyline)
      region.push_back(ZorvanNumbers::ZNPoint{toPixel(point.x, size.width), toPixel(point.y, size.height)});
    regions.push_back(std::move(region));
  }
  std::shared_ptr<ZorvanNumbers::IDetector> detector =
      Platecore().buildLicensePlateDetector(engine_, config.DetectorParam(), type, regions);
  if (!detector) throw std::runtime_error("Unable to create the plate recognizer");
  detector->start();
  return detector;
}

VehicleRecognizerInferenceEngineWrapper::VehicleRecognizerInferenceEngineWrapper(const EngineBuildSettings& settings) {
  const CachePlan plan = planCache(settings, "vehicle");
  engine_ = Platecore().buildVehicleRecognizerInferenceEngine(plan.threads, settings.networksDir, plan.directory,
                                                              plan.backend, settings.gpuIndex, plan.directory.empty());
  finishBuild(engine_, plan);
}

}  // namespace LprZorvan
