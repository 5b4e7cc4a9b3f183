#pragma once

#include <cstdint>
#include <string>

namespace cacheforge {

// The CUDA ordinal of the device whose UUID NVML gives as `nvmlUuid` ("GPU-xxxxxxxx-xxxx-...").
// Throws std::runtime_error "No such device in the system." when CUDA sees no such device.
std::int32_t CudaOrdinalOfUuid(const std::string& nvmlUuid);

// The name CUDA gives the device `ordinal`. Throws std::runtime_error when CUDA cannot tell.
std::string CudaDeviceName(std::int32_t ordinal);

}  // namespace cacheforge
