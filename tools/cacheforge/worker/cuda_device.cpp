/*
 * Links NVML's view of the GPUs to CUDA's: it formats each CUDA device's UUID as NVML writes it
 * and compares the texts, as the two may number devices differently.
 */
#include "cuda_device.h"

#include <cstring>
#include <stdexcept>

#include <cuda_runtime_api.h>
#include <fmt/format.h>

namespace cacheforge {

namespace {

// NVML's text form of a device UUID.
std::string uuidText(const cudaUUID_t& uuid) {
  // The bytes are plain char, which may be signed; read as unsigned, each gives exactly two hex
  // digits.
  const auto* b = reinterpret_cast<const unsigned char*>(uuid.bytes);
  return fmt::format(
      "GPU-{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace

std::int32_t CudaOrdinalOfUuid(const std::string& nvmlUuid) {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess) {
    cudaGetLastError();  // a machine without a driver leaves a sticky error
    count = 0;
  }
  for (int device = 0; device < count; ++device) {
    cudaDeviceProp properties{};
    // A device that cannot be queried is passed over, so a later one can still match.
    if (cudaGetDeviceProperties(&properties, device) != cudaSuccess) continue;
    if (uuidText(properties.uuid) == nvmlUuid) return device;
  }
  throw std::runtime_error("No such device in the system.");
}

std::string CudaDeviceName(std::int32_t ordinal) {
  cudaDeviceProp properties{};
  const cudaError_t queried = cudaGetDeviceProperties(&properties, ordinal);
  if (queried != cudaSuccess) {
    cudaGetLastError();
    throw std::runtime_error(
        fmt::format("Cannot read the properties of CUDA device {}: {}", ordinal, cudaGetErrorString(queried)));
  }
  // The bound stops the read at the end of the array should the name have no terminator.
  return std::string(properties.name, strnlen(properties.name, sizeof properties.name));
}

}  // namespace cacheforge
