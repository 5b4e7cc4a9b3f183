/*
 * Builds and starts the plate and vehicle engines, and makes plate detectors on the former. Each
 * wrapper constructor plans the back end, threads and cache, has Platecore() build the engine,
 * then passes it to finishBuild. The constructors run inside BuildEngineTask, which already holds
 * EngineBuildLock, so they must not take that lock themselves. An exception thrown here is kept in
 * the build's future and comes out in TryGetEngine.
 */
#include "engine_registry.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include "gpu_cache_plan.h"
#include "platecore_services.h"

namespace LprZorvan {

using ZorvanNumbers::NNPreferredBackend;

// A function-local static is created once, even if two build threads arrive together, so both
// engine kinds share one lock.
boost::shared_mutex& EngineBuildLock() {
  static boost::shared_mutex lock;
  return lock;
}

// GPU 1, no threads, countries A and B and cache root /c give "GPU1-0-A-B-/c". The set is sorted,
// so the order in which countries were chosen does not matter.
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
  // 0.5 of 1920 gives 960, and -0.1 of 1080 gives -108. The negated comparisons also catch NaN,
  // which ends at the minimum; casting it or an oversized value would be undefined behaviour.
  const double pixels = relative * static_cast<double>(size);
  if (!(pixels > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(pixels < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(pixels);
}

// Back end, thread count and cache of one build.
struct BuildPlan {
  CachePlan cache;
  std::int32_t threads = 0;
  NNPreferredBackend backend = NNPreferredBackend::OPENCV;
};

BuildPlan planBuild(const EngineBuildSettings& settings, const std::string& kind) {
  const bool gpu = settings.device == DeviceKind::GPU;
  BuildPlan plan;
  plan.cache = gpu ? PlanGpuCache(kind) : PlanCpuCache(kind);
  // The configured thread count counts only on the CPU; a GPU build passes 0.
  plan.threads = gpu ? 0 : settings.cpuThreads;
  plan.backend = gpu ? NNPreferredBackend::NVIDIA : NNPreferredBackend::OPENCV;
  return plan;
}

// Checks the new engine, stamps the cache and starts the engine; answers what is to be said of the cache.
std::string finishBuild(const std::shared_ptr<ZorvanNumbers::IInferenceEngine>& engine, const BuildPlan& plan) {
  // A null engine is rejected before the cache is stamped, so a failed build leaves no stamp.
  if (!engine) throw std::runtime_error("Unable to create IInferenceEngine");
  std::string warning = plan.cache.warning;
  const std::string stamped = StampGpuCache(plan.cache);
  if (!stamped.empty()) warning += (warning.empty() ? "" : "; ") + stamped;
  engine->start();
  return warning;
}

}  // namespace

InferenceEngineWrapper::InferenceEngineWrapper(const EngineBuildSettings& settings) {
  const std::vector<ZorvanNumbers::PlateCountry> countries = CountryCodes(settings.countries);
  const BuildPlan plan = planBuild(settings, "lpr");
  engine_ = Platecore().buildInferenceEngine(countries, plan.threads, settings.networksDir, plan.cache.directory,
                                             plan.backend, settings.gpuIndex, plan.cache.directory.empty());
  cacheWarning_ = finishBuild(engine_, plan);
}

std::shared_ptr<ZorvanNumbers::IDetector> InferenceEngineWrapper::CreatePlateDetector(
    const DetectorConfig& config, ZorvanNumbers::RecognizerType type) const {
  // Regions are fixed in pixels of the current frame size, so a new size needs a new detector.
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
  const BuildPlan plan = planBuild(settings, "vehicle");
  engine_ =
      Platecore().buildVehicleRecognizerInferenceEngine(plan.threads, settings.networksDir, plan.cache.directory,
                                                        plan.backend, settings.gpuIndex, plan.cache.directory.empty());
  cacheWarning_ = finishBuild(engine_, plan);
}

}  // namespace LprZorvan

namespace LprZorvan {

// The atomic exchange lets exactly one caller have the text, even when detectors sharing the
// engine ask at once.
std::string CacheWarning::Take() { return taken_.exchange(true) ? std::string() : text_; }

}  // namespace LprZorvan
