#pragma once

// Registration of the CPU forms of the library's kernels with the emulated CUDA device, by the
// kernels' mangled names (one per template instance).

#include "cuda_emu/grid_launch.h"

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Registers `body` for the kernel `mangledName`, now and again before the tests run (under gtest).
void registerKernelForm(const char* mangledName, cuda_emu::KernelBody body);

// The forms whose kernel no loaded module had at the last registration (a renamed kernel or a
// changed signature).
std::vector<std::string> unregisteredKernelForms();

// The number of forms registered.
int kernelFormCount();

}  // namespace ZorvanNumbers
