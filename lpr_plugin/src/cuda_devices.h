#pragma once

#include <cstdint>

namespace LprZorvan {

// The CUDA devices of this machine; 0 when the run time finds none or fails.
std::int32_t CudaDeviceCount();

}  // namespace LprZorvan
