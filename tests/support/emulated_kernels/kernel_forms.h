#pragma once

// Registration of the CPU forms of the library's kernels with the emulated CUDA device, by the
// kernels' mangled names (one per template instance). A form also serves a kernel whose module is
// loaded later (a plug-in the host program opens), from the kernel's first launch on.

#include "cuda_emu/grid_launch.h"

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Registers `body` for the kernel `mangledName`.
void registerKernelForm(const char* mangledName, cuda_emu::KernelBody body);

// The forms whose kernel no module loaded so far has (a renamed kernel or a changed signature).
std::vector<std::string> unregisteredKernelForms();

// The number of forms registered.
int kernelFormCount();

}  // namespace ZorvanNumbers
