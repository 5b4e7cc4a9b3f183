/*
 * Loads a plug-in and resolves its entry points in the constructor, so that an object which exists
 * has all three. They point into the library and are valid only while it stays loaded.
 */
#include "plugin_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "host_error.h"

namespace ZorvanHost {

namespace {

std::string LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // The file named, also when the name has no folder: the loader would search its own paths for a bare name.
  std::error_code failed;
  const std::filesystem::path file = std::filesystem::absolute(path, failed);
  // RTLD_NOW makes missing functions fail here rather than in a later call; RTLD_LOCAL keeps the
  // plug-in's symbols from resolving those of libraries loaded later.
  handle_ = dlopen(failed ? path.c_str() : file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw HostError("cannot load the plug-in '" + path + "': " + LoaderMessage());
  }
  try {
    initialize_ = reinterpret_cast<ZKT8::InitializeModuleFunction>(Symbol(ZKT8::InitializeModuleExport));
    getModule_ = reinterpret_cast<ZKT8::GetModuleFunction>(Symbol(ZKT8::GetModuleExport));
    finalize_ = reinterpret_cast<ZKT8::FinalizeModuleFunction>(Symbol(ZKT8::FinalizeModuleExport));
  } catch (...) {
    // The destructor doesn't run when the constructor throws.
    dlclose(handle_);
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  if (!kept_) {
    dlclose(handle_);
  }
}

void* PluginLibrary::Symbol(const char* name) const {
  // Clears any older error, so that the message read below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    throw HostError("the plug-in '" + path_ + "' does not export " + name + ": " + LoaderMessage());
  }
  return symbol;
}

}  // namespace ZorvanHost
