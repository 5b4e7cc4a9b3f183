/*
 * Turns a failed CUDA status into the end of the process, so callers go on only after success.
 */
#include "image/cuda_check.h"

#include <cstdlib>
#include <iostream>

namespace ZorvanNumbers {

void cudaCheck(cudaError_t status) {
  if (status == cudaSuccess) return;
  std::cerr << "Cuda failure: " << static_cast<int>(status) << std::endl;
  std::abort();
}

}  // namespace ZorvanNumbers
