/*
 * Builds the requested recognition engines one after another so that their files land in the GPU
 * cache, then drops the engines, as only the files are wanted. For each kind it announces the
 * start, builds, and removes the verification file that no longer describes the directory. An
 * exception from a build leaves the function at once, and the kinds after it are not built.
 */
#include "engine_cache_builds.h"

#include <cstdio>
#include <memory>

#include <boost/filesystem.hpp>
#include <fmt/format.h>

#include "api/recognition_factory.h"
#include "engine_cache/gpu_engine_cache.h"
#include "separator_line.h"

namespace fs = boost::filesystem;

namespace cacheforge {

using ZorvanNumbers::IInferenceEngine;
using ZorvanNumbers::NNPreferredBackend;
using ZorvanNumbers::ZorvanRecognitionFactory;

namespace {

void removeVerificationFile(const std::string& kind) {
  const std::string directory = LprZorvan::GpuCacheDirectory(kind);
  // With an empty directory the path below would be relative and name a file in the current
  // directory.
  if (directory.empty()) return;
  boost::system::error_code ignored;
  fs::remove(fs::path(directory) / LprZorvan::kVerificationFileName, ignored);
}

}  // namespace

fs::path NetworksDirectory() { return fs::current_path() / "ZorvanSdk" / "ZorvanNetworks"; }

bool BuildEngineCaches(bool lpr, bool vehicle, const std::vector<ZorvanNumbers::PlateCountry>& countries,
                       std::int32_t device, const std::function<void(const std::string& kind)>& buildStarted) {
  fmt::print(stdout, "{}", SeparatorLine);
  const std::string networks = NetworksDirectory().string();
  fmt::print(stdout, "Caching has started, this may take a while ~20min...\n\n");
  // The builds can take minutes, so the message has to reach the console before they start.
  std::fflush(stdout);

  std::shared_ptr<IInferenceEngine> plates;
  std::shared_ptr<IInferenceEngine> cars;
  std::shared_ptr<IInferenceEngine> attributes;
  if (lpr) {
    buildStarted("lpr");
    plates = ZorvanRecognitionFactory::buildInferenceEngine(countries, 0, networks, LprZorvan::GpuCacheDirectory("lpr"),
                                                            NNPreferredBackend::NVIDIA, device, false);
    removeVerificationFile("lpr");
  }
  if (vehicle) {
    buildStarted("vehicle");
    cars = ZorvanRecognitionFactory::buildVehicleInferenceEngine(0, networks, LprZorvan::GpuCacheDirectory("vehicle"),
                                                                 NNPreferredBackend::NVIDIA, device, false);
    // The vehicle kind needs two engines, and both share one cache directory; its verification
    // file goes only after the second build.
    attributes = ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(
        0, networks, LprZorvan::GpuCacheDirectory("vehicle"), NNPreferredBackend::NVIDIA, device, false);
    removeVerificationFile("vehicle");
  }
  // A kind that was not requested counts as built: with lpr alone, only `plates` matters. This
  // must be worked out before the resets below empty the pointers.
  const bool built = (!lpr || plates) && (!vehicle || (cars && attributes));
  attributes.reset();
  cars.reset();
  plates.reset();
  return built;
}

}  // namespace cacheforge
