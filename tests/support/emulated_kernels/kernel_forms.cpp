#include "kernel_forms.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace ZorvanNumbers {
namespace {

struct Forms {
  std::mutex mutex;
  std::vector<std::pair<std::string, cuda_emu::KernelBody>> forms;
  std::vector<std::string> missing;
};

Forms& forms() {
  static Forms instance;
  return instance;
}

// Gives the forms to the emulated device by name; a module linked into the test executable may
// register its kernels after the forms were made, so this runs again before the tests.
void applyKernelForms() {
  Forms& f = forms();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.missing.clear();
  for (const auto& [name, body] : f.forms)
    if (!cuda_emu::registerKernelByName(name, body)) f.missing.push_back(name);
}

class KernelFormsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { applyKernelForms(); }
};

const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new KernelFormsEnvironment);

}  // namespace

void registerKernelForm(const char* mangledName, cuda_emu::KernelBody body) {
  {
    std::lock_guard<std::mutex> lock(forms().mutex);
    forms().forms.emplace_back(mangledName, std::move(body));
  }
  applyKernelForms();
}

std::vector<std::string> unregisteredKernelForms() {
  std::lock_guard<std::mutex> lock(forms().mutex);
  return forms().missing;
}

int kernelFormCount() {
  std::lock_guard<std::mutex> lock(forms().mutex);
  return static_cast<int>(forms().forms.size());
}

}  // namespace ZorvanNumbers
