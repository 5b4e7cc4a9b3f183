#pragma once
// The plug-in loaded and its module initialised, for any number of detectors; the module is finalised and the
// library unloaded when this ends.

#include <string>

#include "host_services.h"
#include "plugin_library.h"
#include "target_list.h"
#include "zkt8/zkt8.h"

namespace ZorvanHost {

class HostLogger;

class HostPlugin {
 public:
  // pluginDirectory: handed to InitializeModule; empty: the folder of the plug-in file. Throws HostError when
  // the library cannot be loaded, InitializeModule fails or the plug-in offers no detector module.
  HostPlugin(const std::string& pluginPath, const std::string& pluginDirectory, HostLogger& logger);
  // Calls FinalizeModule and unloads the library, unless abandoned; every detector must be destroyed before.
  ~HostPlugin();
  HostPlugin(const HostPlugin&) = delete;
  HostPlugin& operator=(const HostPlugin&) = delete;

  ZKT8::Analytics::IModule& Module() const { return *module_; }
  const std::string& Directory() const { return directory_; }
  // For a detector that did not end: the module stays and the library stays loaded.
  void Abandon();

 private:
  TargetListFactory targetLists_;
  HostServices services_;
  PluginLibrary library_;
  std::string directory_;
  ZKT8::Analytics::IModule* module_ = nullptr;
  bool abandoned_ = false;
};

}  // namespace ZorvanHost
