/*
 * Defines the constructors, assignments and destructors of four abstract interfaces: inference
 * engine, plate recogniser, vehicle detector and vehicle recogniser. The bodies hold no logic, so
 * starting, stopping or releasing anything is up to the derived classes.
 */
#include "api/detector.h"
#include "api/inference_engine.h"
#include "api/vehicle_detector.h"
#include "api/vehicle_recognizer.h"

namespace ZorvanNumbers {

// Out-of-line special members keep each interface's virtual table and type information in the library.

IInferenceEngine::IInferenceEngine() = default;
IInferenceEngine::IInferenceEngine(const IInferenceEngine&) = default;
// Assigning through a base reference leaves the target's state as it was and just returns it; the
// other three interfaces do the same.
IInferenceEngine& IInferenceEngine::operator=(const IInferenceEngine&) { return *this; }
IInferenceEngine::~IInferenceEngine() = default;

IDetector::IDetector() = default;
IDetector& IDetector::operator=(const IDetector&) { return *this; }
IDetector::~IDetector() = default;

IVehicleDetector::IVehicleDetector() = default;
IVehicleDetector::IVehicleDetector(const IVehicleDetector&) = default;
IVehicleDetector& IVehicleDetector::operator=(const IVehicleDetector&) { return *this; }
IVehicleDetector::~IVehicleDetector() = default;

IVehicleRecognizer::IVehicleRecognizer() = default;
IVehicleRecognizer::IVehicleRecognizer(const IVehicleRecognizer&) = default;
IVehicleRecognizer& IVehicleRecognizer::operator=(const IVehicleRecognizer&) { return *this; }
IVehicleRecognizer::~IVehicleRecognizer() = default;

}  // namespace ZorvanNumbers
