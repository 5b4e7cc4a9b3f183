#include "platecore_services.h"

#include "api/recognition_factory.h"

namespace LprZorvan {

PlatecoreServices DefaultPlatecoreServices() {
  using Factory = ZorvanNumbers::ZorvanRecognitionFactory;
  PlatecoreServices services;
  services.buildInferenceEngine = &Factory::buildInferenceEngine;
  services.buildVehicleRecognizerInferenceEngine = &Factory::buildVehicleRecognizerInferenceEngine;
  services.buildLicensePlateDetector = &Factory::buildLicensePlateDetector;
  services.buildVehicleRecognizer = &Factory::buildVehicleRecognizer;
  services.setLogger = &Factory::setLogger;
  return services;
}

PlatecoreServices& Platecore() {
  static PlatecoreServices services = DefaultPlatecoreServices();
  return services;
}

}  // namespace LprZorvan
