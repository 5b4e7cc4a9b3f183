#pragma once
// The C-linkage entry points a plug-in exports and the host looks up by name.

#include <cstdint>

#include "zkt8/detector.h"
#include "zkt8/logger.h"

namespace ZKT8 {

using InitializeModuleFunction = int32_t (*)(IHostServices* services, const char* pluginDirectory);
using GetModuleFunction = PLUGIN::IPluginModule* (*)();
using FinalizeModuleFunction = void (*)();

constexpr const char* InitializeModuleExport = "InitializeModule";
constexpr const char* GetModuleExport = "GetModule";
constexpr const char* FinalizeModuleExport = "FinalizeModule";

}  // namespace ZKT8
