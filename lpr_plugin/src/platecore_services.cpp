/*
 * Builds the table of library functions the plug-in calls and keeps one copy of it for the whole
 * process. DefaultPlatecoreServices first fills the slots with four stubs that throw and a working
 * logger setter, then swaps in factory functions for three slots if the factory header was found
 * when compiling. Platecore makes the table on first use and hands it out by reference, so a slot
 * replaced there is seen by later callers.
 */
#include "platecore_services.h"

#include <stdexcept>

#include "api/global_logger.h"

#if __has_include("api/recognition_factory.h")
#include "api/recognition_factory.h"
#define LPR_PLUGIN_HAS_ENGINE_BUILDERS 1
#endif

namespace LprZorvan {

namespace {

// Marked noreturn so that the stub lambdas can end without a return statement although they
// declare a result.
[[noreturn]] void factoryMissing(const char* builder) {
  throw std::runtime_error(std::string("ZorvanRecognitionFactory::") + builder +
                           " is not available in this build of platecore");
}

}  // namespace

PlatecoreServices DefaultPlatecoreServices() {
  // Builders the library does not offer yet fail with a clear error; the engine build is then
  // logged and retried on the next frame.
  PlatecoreServices services;
  services.buildInferenceEngine = [](const std::vector<ZorvanNumbers::PlateCountry>&, std::int32_t,
                                     const std::string&, const std::string&, ZorvanNumbers::NNPreferredBackend,
                                     std::int32_t, bool) -> std::shared_ptr<ZorvanNumbers::IInferenceEngine> {
    factoryMissing("buildInferenceEngine");
  };
  services.buildVehicleRecognizerInferenceEngine =
      [](std::int32_t, const std::string&, const std::string&, ZorvanNumbers::NNPreferredBackend, std::int32_t,
         bool) -> std::shared_ptr<ZorvanNumbers::IInferenceEngine> {
    factoryMissing("buildVehicleRecognizerInferenceEngine");
  };
  services.buildLicensePlateDetector =
      [](std::shared_ptr<ZorvanNumbers::IInferenceEngine>, std::int32_t, const ZorvanNumbers::RecognizerType&,
         const std::vector<std::vector<ZorvanNumbers::ZNPoint>>&) -> std::shared_ptr<ZorvanNumbers::IDetector> {
    factoryMissing("buildLicensePlateDetector");
  };
  services.buildVehicleRecognizer =
      [](std::shared_ptr<ZorvanNumbers::IInferenceEngine>) -> std::shared_ptr<ZorvanNumbers::IVehicleRecognizer> {
    factoryMissing("buildVehicleRecognizer");
  };
  services.setLogger = [](ZorvanNumbers::ILoggingObject* logger) { ZorvanNumbers::GlobalLogger::setLogSink(logger); };
#ifdef LPR_PLUGIN_HAS_ENGINE_BUILDERS
  using Factory = ZorvanNumbers::ZorvanRecognitionFactory;
  // Assignment replaces the stub, so this block has to come after the defaults above.
  services.buildInferenceEngine = &Factory::buildInferenceEngine;
  services.buildVehicleRecognizerInferenceEngine = &Factory::buildVehicleRecognizerInferenceEngine;
  services.setLogger = &Factory::setLogger;
#endif
  return services;
}

PlatecoreServices& Platecore() {
  // A local static is built once, even when threads race to the first call; later changes to it
  // have no lock.
  static PlatecoreServices services = DefaultPlatecoreServices();
  return services;
}

}  // namespace LprZorvan
