/*
 * Gives the host its entry points and makes detectors by type name. InitializeModule fetches the
 * logger and the target list factory from the host and stores the one Module behind a plain
 * pointer; GetModule hands it out and FinalizeModule deletes it. Nothing locks that pointer, so
 * starting and finishing must not overlap with other use of it.
 */
#include "module.h"

#include <exception>

#include "host_log.h"
#include "lpr_detector.h"

namespace LprZorvan {

using namespace ZKT8;

const std::string kLiveDetectorType = "LprDetector_Zorvan";
const std::string kParkingDetectorType = "LprDetector_ZorvanParking";
const std::string kArchiveDetectorType = "LprDetector_ZorvanArchive";

namespace {
const char* const kCreateFunction = "LprZorvan::Module::CreateDetector";
// Null before InitializeModule and after FinalizeModule.
Module* module = nullptr;
}  // namespace

// The directory must not be null, as it is copied into a string; InitializeModule checks that.
Module::Module(const char* pluginDirectory, ILogger* logger, Analytics::ITargetEnumeratorFactory* factory)
    : pluginDirectory_(pluginDirectory), logger_(logger), targetListFactory_(factory) {}

const void* Module::QueryContract(const char* contractName) const {
  return const_cast<Module*>(this)->QueryContract(contractName);
}

void* Module::QueryContract(const char* contractName) {
  if (IsContractName<IContract>(contractName) || IsContractName<PLUGIN::IPluginModule>(contractName) ||
      IsContractName<Analytics::IModule>(contractName))
    return static_cast<Analytics::IModule*>(this);
  return nullptr;
}

// Answers null on any failure, after logging it, and lets no exception out to the host. The caller
// owns the detector and ends it with Destroy. The third argument is ignored.
Analytics::IDetector* Module::CreateDetector(const char* detectorType, Analytics::IDetectorEventSink* sink,
                                             IContract*) {
  if (detectorType == nullptr || sink == nullptr) {
    LPR_HOST_LOG(logger_, kHostError, kCreateFunction, "invalid arguments");
    return nullptr;
  }
  try {
    // Names must match exactly, including case: "lprdetector_zorvan" is refused.
    const std::string type(detectorType);
    DetectorMode mode;
    if (type == kLiveDetectorType)
      mode = DetectorMode::Live;
    else if (type == kParkingDetectorType)
      mode = DetectorMode::Parking;
    else if (type == kArchiveDetectorType)
      mode = DetectorMode::Archive;
    else {
      LPR_HOST_LOG(logger_, kHostError, kCreateFunction, "Detector '" + type + "' is not supported");
      return nullptr;
    }
    return new LprDetector(sink, logger_, pluginDirectory_, targetListFactory_, mode);
  } catch (const std::exception& error) {
    LPR_HOST_LOG(logger_, kHostError, kCreateFunction, std::string("Error during detector creation: ") + error.what());
  } catch (...) {
    LPR_HOST_LOG(logger_, kHostError, kCreateFunction, "Unknown error during detector creation");
  }
  return nullptr;
}

Module* CurrentModule() { return module; }
void SetCurrentModule(Module* value) { module = value; }

}  // namespace LprZorvan

int32_t InitializeModule(ZKT8::IHostServices* services, const char* pluginDirectory) {
  using namespace ZKT8;
  if (services == nullptr || pluginDirectory == nullptr) return InvalidArgument;
  // Fetched first so that later failures can be logged; a missing logger can only be told by the
  // return code.
  auto* logger = GetServiceAs<ILogger>(services);
  if (logger == nullptr) return InvalidArgument;
  auto* factory = GetServiceAs<Analytics::ITargetEnumeratorFactory>(services);
  if (factory == nullptr) {
    LPR_HOST_LOG(logger, LprZorvan::kHostError, "InitializeModule",
                 "Could not obtain ITargetEnumeratorFactory from service provider");
    return InvalidArgument;
  }
  // A second start leaves the existing module in place.
  if (LprZorvan::CurrentModule() != nullptr) {
    LPR_HOST_LOG(logger, LprZorvan::kHostError, "InitializeModule", "Trackloom::CModule already was initialized");
    return AlreadyInitialized;
  }
  LprZorvan::SetCurrentModule(new LprZorvan::Module(pluginDirectory, logger, factory));
  LPR_HOST_LOG(logger, LprZorvan::kHostInfo, "InitializeModule", "LprZorvan::Module was created");
  return Ok;
}

ZKT8::PLUGIN::IPluginModule* GetModule() { return LprZorvan::CurrentModule(); }

void FinalizeModule() {
  // Deleting null does nothing, so a call without a module is harmless. Detectors keep the host's
  // pointers and none to the module.
  delete LprZorvan::CurrentModule();
  // Without this GetModule would hand out a deleted module and a new start would be refused.
  LprZorvan::SetCurrentModule(nullptr);
}
