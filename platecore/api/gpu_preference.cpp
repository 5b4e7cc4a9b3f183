#include "api/export.h"

#include <cstdint>

// Asks hybrid-graphics drivers to run the process on the discrete NVIDIA GPU.
extern "C" PLATECORE_API const std::uint32_t NvOptimusEnablementCuda = 1;
