#include "cuda_devices.h"

#include <cuda_runtime_api.h>

namespace LprZorvan {

std::int32_t CudaDeviceCount() {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess) {
    cudaGetLastError();  // the failure is the answer; it must not linger for the next call
    return 0;
  }
  return count;
}

}  // namespace LprZorvan
