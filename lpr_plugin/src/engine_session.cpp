#include "engine_session.h"

#include <mutex>
#include <string>

#include "host_log.h"
#include "logger_object.h"
#include "platecore_services.h"

namespace LprZorvan {

namespace {

const char* const kInitFunction = "LprZorvan::LprEngineZorvan::Init";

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

const EngineSession::EngineTexts kLprEngineTexts{"Lpr inference engine initialization attempt has failed", " Retrying.",
                                                 "Finished initializing lpr inference engine."};
const EngineSession::EngineTexts kVehicleEngineTexts{"Vehicle inference engine initialization attempt has failed",
                                                     ". Retrying.", "Finished initializing vehicle inference engine."};

std::unique_ptr<PlateEngineRegistry> plateRegistry;
std::unique_ptr<VehicleEngineRegistry> vehicleRegistry;

}  // namespace

PlateEngineRegistry* PlateRegistry() { return plateRegistry.get(); }
VehicleEngineRegistry* VehicleRegistry() { return vehicleRegistry.get(); }

EngineSession::EngineSession(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config)
    : logger_(logger), config_(std::move(config)), isGpu_(config_->Device() == DeviceKind::GPU) {
  LPR_HOST_LOG(logger_, kHostProgress, "LprZorvan::LprEngineZorvan::LprEngineZorvan",
               "Initializing the engine, frames will be skipped.");
  BridgeHolder& bridge = Bridge();
  std::lock_guard<std::mutex> lock(EngineMutex());
  if (!bridge.bridge && logger_ != nullptr) {
    bridge.bridge = std::make_unique<LoggerObject>(logger_);
    Platecore().setLogger(bridge.bridge.get());
  }
  if (!plateRegistry) plateRegistry = std::make_unique<PlateEngineRegistry>();
  if (!vehicleRegistry) vehicleRegistry = std::make_unique<VehicleEngineRegistry>();
}

void EngineSession::Shutdown() {
  if (!plateDetector_) return;
  try {
    plateDetector_->finalizeAllTracks();
    plateDetector_->stop();
  } catch (const std::exception& error) {
    LPR_HOST_LOG(logger_, kHostError, "LprZorvan::LprEngineZorvan::~LprEngineZorvan",
                 std::string("Error while stopping the lpr detector: ") + error.what());
  } catch (...) {
    LPR_HOST_LOG(logger_, kHostError, "LprZorvan::LprEngineZorvan::~LprEngineZorvan",
                 "Unknown error while stopping the lpr detector");
  }
  plateDetector_.reset();
}

// Takes the engine of `handle` once its build is done; a failed build is logged and drops the handle,
// so that the next call asks for a new build.
template <class Wrapper>
bool EngineSession::TakeEngine(EngineRegistry<Wrapper>& registry, std::shared_ptr<EngineHandle<Wrapper>>& handle,
                               std::shared_ptr<Wrapper>& engine, const EngineTexts& texts) {
  try {
    engine = registry.TryGetEngine(handle);
  } catch (const std::exception& error) {
    handle.reset();
    return Failed(std::string(texts.failed) + ": " + error.what() + texts.retrying);
  } catch (...) {
    handle.reset();
    return Failed(std::string(texts.failed) + ". Retrying.");
  }
  if (!engine) return false;
  LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, texts.finished);
  return true;
}

bool EngineSession::Failed(const std::string& message) {
  // A failure is reported at error level once; the same failure again on a later attempt only as
  // progress, so that a broken setting does not flood the host's log.
  const bool isNew = backoff_.Fail(message, RetryBackoff::Clock::now());
  LPR_HOST_LOG(logger_, isNew ? kHostError : kHostProgress, kInitFunction, message);
  return false;
}

bool EngineSession::Init() {
  if (!backoff_.Due(RetryBackoff::Clock::now())) return false;
  const bool vehicleRecognition = config_->VehicleRecognition();
  if (!lprHandle_ && !lprEngine_) lprHandle_ = plateRegistry->Acquire(*config_);
  if (vehicleRecognition && !vehicleHandle_ && !vehicleEngine_) vehicleHandle_ = vehicleRegistry->Acquire(*config_);

  if (!lprEngine_ && !TakeEngine(*plateRegistry, lprHandle_, lprEngine_, kLprEngineTexts)) return false;
  if (vehicleRecognition && !vehicleEngine_ &&
      !TakeEngine(*vehicleRegistry, vehicleHandle_, vehicleEngine_, kVehicleEngineTexts))
    return false;

  try {
    if (!plateDetector_) {
      const auto type =
          isGpu_ ? ZorvanNumbers::RecognizerType::TRACKING_GPU : ZorvanNumbers::RecognizerType::TRACKING_CPU;
      plateDetector_ = lprEngine_->CreatePlateDetector(*config_, type);
      LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing lpr detector.");
    }

    if (vehicleRecognition && !vehicleRecognizer_ && !config_->IsArchive()) {
      vehicleRecognizer_ = Platecore().buildVehicleRecognizer(vehicleEngine_->Engine());
      LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing vehicle detector.");
    }
  } catch (const std::exception& error) {
    return Failed(std::string("Recognizer initialization attempt has failed: ") + error.what() + " Retrying.");
  }
  backoff_.Succeed();
  return true;
}

void EngineSession::ResetPlateDetector() {
  if (plateDetector_) plateDetector_->stop();
  plateDetector_.reset();
}

void EngineSession::ResetVehicleRecognizer() { vehicleRecognizer_.reset(); }

}  // namespace LprZorvan
