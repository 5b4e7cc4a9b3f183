/*
 * Keeps a copy of each kernel body given to the emulator, so a later check can offer them all
 * again and list the names it answers false for. One mutex guards the list and each pass over it.
 */
#include "kernel_forms.h"

#include <mutex>
#include <utility>

namespace ZorvanNumbers {
namespace {

struct Forms {
  std::mutex mutex;
  std::vector<std::pair<std::string, cuda_emu::KernelBody>> forms;
};

Forms& forms() {
  static Forms instance;
  return instance;
}

}  // namespace

void registerKernelForm(const char* mangledName, cuda_emu::KernelBody body) {
  std::lock_guard<std::mutex> lock(forms().mutex);
  // This must come before the push below, which moves `body` away. A name registered twice is
  // listed and counted twice.
  cuda_emu::registerKernelByName(mangledName, body);
  forms().forms.emplace_back(mangledName, std::move(body));
}

std::vector<std::string> unregisteredKernelForms() {
  std::lock_guard<std::mutex> lock(forms().mutex);
  std::vector<std::string> missing;
  for (const auto& [name, body] : forms().forms)
    if (!cuda_emu::registerKernelByName(name, body)) missing.push_back(name);
  return missing;
}

int kernelFormCount() {
  std::lock_guard<std::mutex> lock(forms().mutex);
  return static_cast<int>(forms().forms.size());
}

}  // namespace ZorvanNumbers
