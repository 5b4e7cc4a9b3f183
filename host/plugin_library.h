#pragma once
// A detector plug-in loaded as a shared library, with its three entry points.

#include <string>

#include "zkt8/plugin_entry.h"

namespace ZorvanHost {

class PluginLibrary {
 public:
  // Loads the library and looks up InitializeModule, GetModule and FinalizeModule. Throws HostError with the
  // loader's message when the file cannot be loaded or an entry point is missing.
  explicit PluginLibrary(const std::string& path);
  // Unloads the library, unless it is kept.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  ZKT8::InitializeModuleFunction InitializeModule() const { return initialize_; }
  ZKT8::GetModuleFunction GetModule() const { return getModule_; }
  ZKT8::FinalizeModuleFunction FinalizeModule() const { return finalize_; }
  // Leaves the library loaded for the rest of the process (a thread of it may still run).
  void Keep() { kept_ = true; }

 private:
  void* Symbol(const char* name) const;

  std::string path_;
  void* handle_ = nullptr;
  bool kept_ = false;
  ZKT8::InitializeModuleFunction initialize_ = nullptr;
  ZKT8::GetModuleFunction getModule_ = nullptr;
  ZKT8::FinalizeModuleFunction finalize_ = nullptr;
};

}  // namespace ZorvanHost
