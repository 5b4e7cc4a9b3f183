#include "kernel_forms.h"

#include <mutex>
#include <utility>

namespace ZorvanNumbers {
namespace {

struct Forms {
    std::mutex mutex;
    std::vector<std::string> missing;
    int count = 0;
};

Forms& forms() {
    static Forms instance;
    return instance;
}

}  // namespace

void registerKernelForm(const char* mangledName, cuda_emu::KernelBody body) {
    const bool known = cuda_emu::registerKernelByName(mangledName, std::move(body));
    std::lock_guard<std::mutex> lock(forms().mutex);
    ++forms().count;
    if (!known) forms().missing.emplace_back(mangledName);
}

std::vector<std::string> unregisteredKernelForms() {
    std::lock_guard<std::mutex> lock(forms().mutex);
    return forms().missing;
}

int kernelFormCount() {
    std::lock_guard<std::mutex> lock(forms().mutex);
    return forms().count;
}

}  // namespace ZorvanNumbers
