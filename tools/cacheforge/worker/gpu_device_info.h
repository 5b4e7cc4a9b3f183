#pragma once

#include <cstdint>
#include <string>

namespace cacheforge {

// One listed GPU, as NVML names it.
struct GpuDeviceInfo {
  std::string name;
  std::string uuid;
  std::int32_t ccMajor = 0;
  std::int32_t ccMinor = 0;
};

}  // namespace cacheforge
