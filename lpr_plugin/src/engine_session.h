#pragma once

#include <memory>
#include <string>

#include "api/detector.h"
#include "api/vehicle_recognizer.h"
#include "detector_config.h"
#include "engine_registry.h"
#include "retry_backoff.h"
#include "zkt8/logger.h"

namespace LprZorvan {

using PlateEngineRegistry = EngineRegistry<InferenceEngineWrapper>;
using VehicleEngineRegistry = EngineRegistry<VehicleRecognizerInferenceEngineWrapper>;

// The process-wide registries; null until the first engine session is made.
PlateEngineRegistry* PlateRegistry();
VehicleEngineRegistry* VehicleRegistry();

// One detector's inference engines and the recognisers made of them. The first session installs the
// library's logging bridge. Used under the detector's lock only.
class EngineSession {
 public:
  // The log texts of one engine's build.
  struct EngineTexts {
    const char* failed;    // "... attempt has failed"
    const char* retrying;  // follows the error text
    const char* finished;
  };

  EngineSession(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config);
  ~EngineSession() { Shutdown(); }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // True once every engine needed is built and the recognisers exist; never waits for a build. A
  // failed build or recogniser is reported once at error level and tried again after a growing wait
  // (RetryBackoff); meanwhile Init answers false at once and BuildFailed is true.
  bool Init();
  bool BuildFailed() const { return backoff_.Failed(); }
  void ResetPlateDetector();
  void ResetVehicleRecognizer();
  // Finishes the plate recogniser's tracks, stops it and lets it go; errors are logged.
  void Shutdown();

  // Null until Init made them (or after a reset).
  ZorvanNumbers::IDetector* PlateDetector() const { return plateDetector_.get(); }
  ZorvanNumbers::IVehicleRecognizer* VehicleRecognizer() const { return vehicleRecognizer_.get(); }
  bool IsGpu() const { return isGpu_; }

 private:
  template <class Wrapper>
  bool TakeEngine(EngineRegistry<Wrapper>& registry, std::shared_ptr<EngineHandle<Wrapper>>& handle,
                  std::shared_ptr<Wrapper>& engine, const EngineTexts& texts);
  // Records a failed attempt, logs it and answers false.
  bool Failed(const std::string& message);

  ZKT8::ILogger* logger_;
  std::shared_ptr<DetectorConfig> config_;
  bool isGpu_;
  std::shared_ptr<InferenceEngineWrapper> lprEngine_;
  std::shared_ptr<VehicleRecognizerInferenceEngineWrapper> vehicleEngine_;
  std::shared_ptr<EngineHandle<InferenceEngineWrapper>> lprHandle_;
  std::shared_ptr<EngineHandle<VehicleRecognizerInferenceEngineWrapper>> vehicleHandle_;
  std::shared_ptr<ZorvanNumbers::IDetector> plateDetector_;
  std::shared_ptr<ZorvanNumbers::IVehicleRecognizer> vehicleRecognizer_;
  RetryBackoff backoff_;
};

}  // namespace LprZorvan
