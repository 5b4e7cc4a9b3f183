// The recognition factory's builder of the vehicle attribute recogniser.
#include "api/recognition_factory.h"
#include "factory/network_loading.h"
#include "vehicles/recognizer_brandmodel.h"

#include <utility>

namespace ZorvanNumbers {

std::shared_ptr<IVehicleRecognizer> ZorvanRecognitionFactory::buildVehicleRecognizer(
    std::shared_ptr<IInferenceEngine> engine) {
  return std::make_shared<RecognizerBrandmodel>(std::move(engine), loadVehicleRecognizerNets);
}

}  // namespace ZorvanNumbers
