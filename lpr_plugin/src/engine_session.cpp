#include "engine_session.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "host_log.h"
#include "logger_object.h"
#include "platecore_services.h"

namespace LprZorvan {

namespace {

std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

// Owns the logging bridge; takes it out of the library before deleting it at unload.
struct BridgeHolder {
  std::unique_ptr<LoggerObject> bridge;
  ~BridgeHolder() {
    if (bridge) Platecore().setLogger(nullptr);
  }
};

BridgeHolder& Bridge() {
  Platecore();  // made first, so it outlives the holder
  static BridgeHolder holder;
  return holder;
}

const char* const kLprFailed = "Lpr inference engine initialization attempt has failed";
const char* const kVehicleFailed = "Vehicle inference engine initialization attempt has failed";
const char* const kNoCountry =
    "No plate country is set ('country_1' to 'country_5'): no plate is read and nothing is reported";
// Vehicle recognition is optional: plates go on without it.
const char* const kWithoutVehicles = ". Plates are read without vehicle data.";

std::unique_ptr<PlateEngineRegistry> plateRegistry;
std::unique_ptr<VehicleEngineRegistry> vehicleRegistry;

}  // namespace

PlateEngineRegistry* PlateRegistry() { return plateRegistry.get(); }
VehicleEngineRegistry* VehicleRegistry() { return vehicleRegistry.get(); }

EngineSession::EngineSession(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config)
    : config_(std::move(config)), isGpu_(config_->Device() == DeviceKind::GPU) {
  BridgeHolder& bridge = Bridge();
  std::lock_guard<std::mutex> lock(EngineMutex());
  if (!bridge.bridge && logger != nullptr) {
    bridge.bridge = std::make_unique<LoggerObject>(logger);
    Platecore().setLogger(bridge.bridge.get());
  }
  if (!plateRegistry) plateRegistry = std::make_unique<PlateEngineRegistry>();
  if (!vehicleRegistry) vehicleRegistry = std::make_unique<VehicleEngineRegistry>();
}

std::string EngineSession::Shutdown() {
  if (!plateDetector_) return {};
  std::string error;
  try {
    plateDetector_->finalizeAllTracks();
    plateDetector_->stop();
  } catch (const std::exception& failure) {
    error = std::string("Error while stopping the lpr detector: ") + failure.what();
  } catch (...) {
    error = "Unknown error while stopping the lpr detector";
  }
  plateDetector_.reset();
  return error;
}

// Takes the engine of `handle` once its build is done. A failed build drops the handle, so that the next
// call asks for a new build, and is described in `failure`.
template <class Wrapper>
bool EngineSession::TakeEngine(EngineRegistry<Wrapper>& registry, std::shared_ptr<EngineHandle<Wrapper>>& handle,
                               std::shared_ptr<Wrapper>& engine, const char* finished, std::vector<Note>& notes,
                               BuildFailure& failure) {
  try {
    engine = registry.TryGetEngine(handle);
  } catch (const std::exception& error) {
    handle.reset();
    failure = BuildFailure{true, error.what()};
    return false;
  } catch (...) {
    handle.reset();
    failure = BuildFailure{true, std::nullopt};
    return false;
  }
  if (!engine) return false;
  notes.push_back({kHostProgress, finished});
  const std::string warning = engine->TakeCacheWarning();
  if (!warning.empty()) notes.push_back({kHostWarning, warning});
  return true;
}

bool EngineSession::Failed(const std::string& message, std::vector<Note>& notes) {
  // A failure is reported at error level once; the same failure again on a later attempt only as
  // progress, so that a broken setting does not flood the host's log.
  const bool isNew = backoff_.Fail(message, RetryBackoff::Clock::now());
  notes.push_back({isNew ? kHostError : kHostProgress, message});
  return false;
}

void EngineSession::VehicleFailed(const std::string& message, std::vector<Note>& notes) {
  vehicleUnavailable_ = true;
  vehicleRecognizer_.reset();
  notes.push_back({kHostWarning, message + kWithoutVehicles});
}

bool EngineSession::Init(std::vector<Note>& notes) {
  if (!backoff_.Due(RetryBackoff::Clock::now())) return false;
  const bool vehicleRecognition = config_->VehicleRecognition() && !vehicleUnavailable_;
  if (!lprHandle_ && !lprEngine_) {
    // An engine for no country reads nothing at all: said once, at error level, so that it shows.
    if (!noCountrySaid_ && CountryCodes(config_->Countries()).empty()) {
      noCountrySaid_ = true;
      notes.push_back({kHostError, kNoCountry});
    }
    lprHandle_ = plateRegistry->Acquire(*config_);
  }
  if (vehicleRecognition && !vehicleHandle_ && !vehicleEngine_) vehicleHandle_ = vehicleRegistry->Acquire(*config_);

  BuildFailure failure;
  if (!lprEngine_ && !TakeEngine(*plateRegistry, lprHandle_, lprEngine_, "Finished initializing lpr inference engine.",
                                 notes, failure)) {
    if (!failure.failed) return false;
    return Failed(failure.text ? std::string(kLprFailed) + ": " + *failure.text + " Retrying."
                               : std::string(kLprFailed) + ". Retrying.",
                  notes);
  }
  if (vehicleRecognition && !vehicleEngine_ &&
      !TakeEngine(*vehicleRegistry, vehicleHandle_, vehicleEngine_, "Finished initializing vehicle inference engine.",
                  notes, failure)) {
    if (!failure.failed) return false;  // the plates wait while the vehicle engine is being built
    VehicleFailed(failure.text ? std::string(kVehicleFailed) + ": " + *failure.text : std::string(kVehicleFailed),
                  notes);
  }

  try {
    if (!plateDetector_) {
      const auto type =
          isGpu_ ? ZorvanNumbers::RecognizerType::TRACKING_GPU : ZorvanNumbers::RecognizerType::TRACKING_CPU;
      plateDetector_ = lprEngine_->CreatePlateDetector(*config_, type);
      notes.push_back({kHostProgress, "Finished initializing lpr detector."});
    }
  } catch (const std::exception& error) {
    return Failed(std::string("Recognizer initialization attempt has failed: ") + error.what() + " Retrying.", notes);
  }
  if (config_->VehicleRecognition() && !vehicleUnavailable_ && !vehicleRecognizer_ && !config_->IsArchive()) {
    try {
      vehicleRecognizer_ = Platecore().buildVehicleRecognizer(vehicleEngine_->Engine());
      if (!vehicleRecognizer_) throw std::runtime_error("Unable to create the vehicle recognizer");
      notes.push_back({kHostProgress, "Finished initializing vehicle detector."});
    } catch (const std::exception& error) {
      VehicleFailed(std::string("Vehicle recognizer initialization attempt has failed: ") + error.what(), notes);
    }
  }
  backoff_.Succeed();
  return true;
}

void EngineSession::ResetPlateDetector() {
  if (plateDetector_) plateDetector_->stop();
  plateDetector_.reset();
}

void EngineSession::ResetVehicleRecognizer() {
  vehicleRecognizer_.reset();
  vehicleUnavailable_ = false;
}

}  // namespace LprZorvan
