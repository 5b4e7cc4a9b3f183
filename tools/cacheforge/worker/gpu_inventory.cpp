/*
 * Lists the GPUs through NVML and lets the operator pick one by its position in that list. The
 * enumeration fills deviceHandles in step with the list it returns; the table, the memory readings
 * and the choice go by that shared position, so it must run before them. Each NVML call here
 * passes through Check, so a failed query ends the step with an exception. NVML must be loaded and
 * initialised beforehand.
 */
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "console_input.h"
#include "engine_cache/gpu_engine_cache.h"
#include "nvml_library.h"
#include "separator_line.h"

namespace cacheforge {

std::vector<GpuDeviceInfo> NvmlLibrary::EnumerateDevices() {
  std::vector<GpuDeviceInfo> devices;
  unsigned int count = 0;
  Check(nvmlDeviceGetCount_v2(&count), "Unable to get GPU count.");
  // The test comes before the decrement, so the unsigned index never wraps inside the body: a
  // count of 3 visits 2, 1, 0 and a count of 0 visits nothing.
  for (unsigned int index = count; index-- > 0;) {
    nvmlDevice_t handle = nullptr;
    Check(nvmlDeviceGetHandleByIndex_v2(index, &handle), "Unable to get GPU handle.");
    char name[64] = {};
    Check(nvmlDeviceGetName(handle, name, sizeof name), "Unable to get device name.");
    char uuid[80] = {};
    Check(nvmlDeviceGetUUID(handle, uuid, sizeof uuid), "Unable to get device uuid.");
    int major = 0;
    int minor = 0;
    Check(nvmlDeviceGetCudaComputeCapability(handle, &major, &minor), "Unable to get CUDA compute capability");
    // A buffer the library left unterminated is cut at its end.
    devices.push_back(GpuDeviceInfo{std::string(name, strnlen(name, sizeof name - 1)),
                                    std::string(uuid, strnlen(uuid, sizeof uuid - 1)), major, minor});
    // Stored only after every query for this GPU has succeeded, so that list position i and
    // deviceHandles[i] mean the same device. With 3 GPUs, position 0 is NVML index 2.
    deviceHandles.push_back(handle);
  }
  return devices;
}

std::pair<std::int32_t, std::int32_t> NvmlLibrary::CudaDriverVersion() const {
  int version = 0;
  Check(nvmlSystemGetCudaDriverVersion(&version), "Unable to get CUDA driver version.");
  // NVML packs the version as major * 1000 + minor * 10: 12040 gives 12 and 40 / 10 = 4.
  return {version / 1000, (version % 1000) / 10};
}

void NvmlLibrary::PrintVersions() const {
  const auto cuda = CudaDriverVersion();
  const std::string sdk = LprZorvan::SdkVersion();
  char driver[80] = {};
  Check(nvmlSystemGetDriverVersion(driver, sizeof driver), "Unable to get Nvidia driver version.");
  fmt::print(stdout, "\nNvidia driver version: {}\nCuda driver version: {}.{}\nZorvanSDK version: {}\n",
             std::string(driver, strnlen(driver, sizeof driver - 1)), cuda.first, cuda.second, sdk);
}

float NvmlLibrary::FreeMemoryMb(std::uint64_t position) const {
  if (position >= deviceHandles.size()) throw std::runtime_error("No such device in the system.");
  nvmlMemory_t memory{};
  Check(nvmlDeviceGetMemoryInfo(deviceHandles[position], &memory), "Unable to get memory information.");
  // Bytes to units of 2^20: 2147483648 free bytes give 2048.0.
  return static_cast<float>(memory.free) * (1.0f / 1048576.0f);
}

void NvmlLibrary::PrintDevices(const std::vector<GpuDeviceInfo>& devices) const {
  fmt::print(stdout, "{}Available Devices:\n   [ORDINAL]. [NAME] [UUID] [CUDA-CC] [CURRENT-FREE-GPU-MEM (MB)]\n",
             SeparatorLine);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const float freeMb = FreeMemoryMb(i);
    const GpuDeviceInfo& device = devices[i];
    fmt::print(stdout, "   {}. [{}] [{}] [{}.{}] [{:.2f}]\n", i, device.name, device.uuid, device.ccMajor,
               device.ccMinor, freeMb);
  }
}

// The list must not be empty, since the unsigned size() - 1 would wrap in the printed range. The
// result is a position in `devices`, not a CUDA ordinal; the caller maps it through the UUID.
std::int32_t NvmlLibrary::ChooseDevice(const std::vector<GpuDeviceInfo>& devices) const {
  fmt::print(stdout,
             "{}Please enter device ordinal mentioned in the list above, to generate cache for... \n"
             "   NOTE: the device should have MORE than 1.4GB of free GPU memory in order to success\n"
             "   NOTE: this application will fail if the GPU is being used by other applications\n"
             "         please quit all such applications before starting the caching process.\n"
             "   Availble choices: [0-{}]\n",
             SeparatorLine, static_cast<std::uint64_t>(devices.size() - 1));
  std::int32_t ordinal = -1;
  for (;;) {
    fmt::print(stdout, "Enter your choice: ");
    std::string word;
    if (ReadNumber(ordinal, word) && ordinal >= 0 && static_cast<std::size_t>(ordinal) < devices.size()) break;
    PrintRejectedChoice(word, devices.size() - 1);
  }
  // Read afresh, because the table's figure may be out of date by now. Less than 1400 only warns;
  // the choice stands.
  const float freeMb = FreeMemoryMb(static_cast<std::uint64_t>(ordinal));
  if (freeMb < 1400.0f)
    fmt::print(stdout,
               "   Only {:.2f} MB are available on this device.\n   This may fail...\n"
               "   Please free more VRAM or pick another device...\n",
               freeMb);
  return ordinal;
}

}  // namespace cacheforge
