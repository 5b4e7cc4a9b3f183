/*
 * Loads the plug-in, initialises it and fetches its module, then finalises it on destruction.
 */
#include "host_plugin.h"

#include <filesystem>

#include "host_error.h"
#include "host_logger.h"

namespace ZorvanHost {

namespace {

std::string ResolveDirectory(const std::string& pluginPath, const std::string& pluginDirectory) {
  if (!pluginDirectory.empty()) {
    return pluginDirectory;
  }
  // The path is made absolute first, because a bare file name has an empty parent path.
  return std::filesystem::absolute(pluginPath).parent_path().string();
}

}  // namespace

// Members are destroyed in reverse order, so services_ and targetLists_ outlive library_.
HostPlugin::HostPlugin(const std::string& pluginPath, const std::string& pluginDirectory, HostLogger& logger)
    : services_(&logger, &targetLists_),
      library_(pluginPath),
      directory_(ResolveDirectory(pluginPath, pluginDirectory)) {
  const int32_t initialized = library_.InitializeModule()(&services_, directory_.c_str());
  if (initialized != ZKT8::Ok) {
    throw HostError("InitializeModule answered " + std::to_string(initialized));
  }
  module_ = ZKT8::QueryContractAs<ZKT8::Analytics::IModule>(library_.GetModule()());
  if (module_ == nullptr) {
    // The destructor does not run when the constructor throws, so the initialised module is
    // finalised here.
    library_.FinalizeModule()();
    throw HostError("the plug-in offers no detector module");
  }
}

HostPlugin::~HostPlugin() {
  if (!abandoned_) {
    library_.FinalizeModule()();
  }
}

void HostPlugin::Abandon() {
  abandoned_ = true;
  library_.Keep();
}

}  // namespace ZorvanHost
