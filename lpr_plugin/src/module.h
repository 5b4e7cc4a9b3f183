/*
 * Declares the detector type names, the module that turns them into detectors, and the three
 * functions through which the host starts, fetches and ends it.
 */
#pragma once

#include <string>

#include "zkt8/detector.h"
#include "zkt8/logger.h"
#include "zkt8/targets.h"

namespace LprZorvan {

extern const std::string kLiveDetectorType;     // "LprDetector_Zorvan"
extern const std::string kParkingDetectorType;  // "LprDetector_ZorvanParking"
extern const std::string kArchiveDetectorType;  // "LprDetector_ZorvanArchive"

// The plug-in module: makes detectors by type name.
class Module : public ZKT8::Analytics::IModule {
 public:
  Module(const char* pluginDirectory, ZKT8::ILogger* logger, ZKT8::Analytics::ITargetEnumeratorFactory* factory);

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  ZKT8::Analytics::IDetector* CreateDetector(const char* detectorType, ZKT8::Analytics::IDetectorEventSink* sink,
                                             ZKT8::IContract* parameters) override;

 private:
  // A copy, so the host's character array need not outlive the start.
  std::string pluginDirectory_;
  // Borrowed from the host and passed on to each detector.
  ZKT8::ILogger* logger_;
  ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory_;
};

}  // namespace LprZorvan

// C linkage keeps the names unmangled and default visibility exports them, so the host can look
// them up by name.
#define LPR_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

LPR_PLUGIN_EXPORT int32_t InitializeModule(ZKT8::IHostServices* services, const char* pluginDirectory);
LPR_PLUGIN_EXPORT ZKT8::PLUGIN::IPluginModule* GetModule();
LPR_PLUGIN_EXPORT void FinalizeModule();
