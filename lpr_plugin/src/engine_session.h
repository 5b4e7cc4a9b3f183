#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// One detector's inference engines and the recognisers made of them. The first session with a host logger
// installs the library's logging bridge. It writes no log line itself: it tells its owner what to say.
// Used under the detector's lock only.
class EngineSession {
 public:
  // One line for the host's log.
  struct Note {
    std::uint32_t level;
    std::string text;
  };
  // A failed build: its exception's text, when it had one.
  struct BuildFailure {
    bool failed = false;
    std::optional<std::string> text;
  };

  EngineSession(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config);
  ~EngineSession() { Shutdown(); }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // True once every engine needed is built and the recognisers exist; never waits for a build; appends what
  // is to be logged to `notes`. A failed plate build or recogniser is reported once at error level and tried
  // again after a growing wait (RetryBackoff); meanwhile Init answers false at once and BuildFailed is true.
  // Vehicle recognition is optional: when its engine or recogniser cannot be made, that is said once as a
  // warning and plates are read without vehicle data until ResetVehicleRecognizer.
  // A plate engine for no known country is said once, at error level: it reads nothing.
  bool Init(std::vector<Note>& notes);
  bool BuildFailed() const { return backoff_.Failed(); }
  void ResetPlateDetector();
  // Drops the vehicle recogniser; one that could not be made is tried again.
  void ResetVehicleRecognizer();
  // Finishes the plate recogniser's tracks, stops it and lets it go; answers the error, empty when none.
  std::string Shutdown();

  // Null until Init made them (or after a reset).
  ZorvanNumbers::IDetector* PlateDetector() const { return plateDetector_.get(); }
  ZorvanNumbers::IVehicleRecognizer* VehicleRecognizer() const { return vehicleRecognizer_.get(); }
  bool IsGpu() const { return isGpu_; }
  // True while vehicle recognition is on but could not be made.
  bool VehicleUnavailable() const { return vehicleUnavailable_; }
  // Vehicle recognition is on, outside the archive detector, and could be made (or is being made).
  bool WantsVehicleImages() const {
    return config_->VehicleRecognition() && !config_->IsArchive() && !vehicleUnavailable_;
  }

 private:
  // Takes the engine of `handle` once built: true when there, false while building; throws a failed build.
  template <class Wrapper>
  bool TakeEngine(EngineRegistry<Wrapper>& registry, std::shared_ptr<EngineHandle<Wrapper>>& handle,
                  std::shared_ptr<Wrapper>& engine, const char* finished, std::vector<Note>& notes,
                  BuildFailure& failure);
  // Records a failed attempt and notes it; answers false.
  bool Failed(const std::string& message, std::vector<Note>& notes);
  // Vehicle recognition could not be made: noted once, plates go on.
  void VehicleFailed(const std::string& message, std::vector<Note>& notes);

  std::shared_ptr<DetectorConfig> config_;
  bool isGpu_;
  std::shared_ptr<InferenceEngineWrapper> lprEngine_;
  std::shared_ptr<VehicleRecognizerInferenceEngineWrapper> vehicleEngine_;
  std::shared_ptr<EngineHandle<InferenceEngineWrapper>> lprHandle_;
  std::shared_ptr<EngineHandle<VehicleRecognizerInferenceEngineWrapper>> vehicleHandle_;
  std::shared_ptr<ZorvanNumbers::IDetector> plateDetector_;
  std::shared_ptr<ZorvanNumbers::IVehicleRecognizer> vehicleRecognizer_;
  bool vehicleUnavailable_ = false;
  bool noCountrySaid_ = false;
  RetryBackoff backoff_;
};

}  // namespace LprZorvan
