#pragma once

// The library's CUDA failure convention for run-time calls whose result must be success: a failure
// writes "Cuda failure: " and the decimal error code to the standard error stream and ends the
// process at once with abort().

#include <cuda_runtime_api.h>

namespace ZorvanNumbers {

void cudaCheck(cudaError_t status);

}  // namespace ZorvanNumbers
