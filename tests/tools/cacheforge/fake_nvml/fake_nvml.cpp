// A fake NVML for the cache tool's tests. The file named by FAKE_NVML_CONFIG describes it, one
// setting a line:
//   log <path>                                   every call is appended there, one line each
//   driver <text>                                driver version
//   cuda <number>                                CUDA driver version (e.g. 12020)
//   device <name>|<uuid>|<major>|<minor>|<free bytes>   one per device, NVML index 0 first
//   fail <function> <status>                     that function answers the status
// Built with FAKE_NVML_WITHOUT_MEMORY_INFO it lacks nvmlDeviceGetMemoryInfo.

#include <nvml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// C linkage keeps the plain NVML symbol names, and default visibility keeps them exported even
// when the library is built with hidden symbols.
#define FAKE_NVML_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One configured GPU. Its address serves as the nvmlDevice_t handle, so devices must not move once
// a handle has been given out.
struct Device {
  std::string name;
  std::string uuid;
  int major = 0;
  int minor = 0;
  unsigned long long freeBytes = 0;
};

// The defaults describe a machine without GPUs on which every configured call succeeds and nothing
// is logged.
struct Fake {
  std::string log;
  std::string driver = "000.00";
  int cuda = 0;
  std::vector<Device> devices;
  std::map<std::string, int> failures;
};

// A separator at the end adds no empty part: "a|b|" gives two parts, while "a||b" gives three.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

const Fake& fake() {
  // The configuration is read once, on the first call into the library. The environment variable
  // and the file must be ready by then, and later edits have no effect on this process. Being
  // const afterwards, the device vector keeps its addresses.
  static const Fake instance = [] {
    Fake f;
    const char* path = std::getenv("FAKE_NVML_CONFIG");
    // Without a readable file the loop below doesn't run and the defaults of Fake stand.
    std::ifstream in(path ? path : "");
    std::string line;
    while (std::getline(in, line)) {
      // Only the first blank separates key from value, so "device Tesla T4|..." keeps the blank
      // inside the name. A line without a blank is all key.
      const std::size_t blank = line.find(' ');
      const std::string key = line.substr(0, blank);
      const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
      if (key == "log") f.log = value;
      if (key == "driver") f.driver = value;
      if (key == "cuda") f.cuda = std::atoi(value.c_str());
      if (key == "fail") {
        const std::vector<std::string> parts = split(value, ' ');
        // Lines with another number of parts are ignored, and a second line for the same function
        // replaces the first.
        if (parts.size() == 2) f.failures[parts[0]] = std::atoi(parts[1].c_str());
      }
      if (key == "device") {
        const std::vector<std::string> parts = split(value, '|');
        // Exactly five fields are needed, so a line whose last field is empty is dropped. The free
        // bytes go through strtoull because GPU memory sizes exceed the range of int.
        if (parts.size() == 5)
          f.devices.push_back(Device{parts[0], parts[1], std::atoi(parts[2].c_str()), std::atoi(parts[3].c_str()),
                                     std::strtoull(parts[4].c_str(), nullptr, 10)});
      }
    }
    return f;
  }();
  return instance;
}

// Logs the call and answers the status configured for it.
nvmlReturn_t call(const std::string& function, const std::string& arguments = {}) {
  if (!fake().log.empty()) {
    // Opened and closed for each call, so the line is written out at once and survives a later
    // crash of the process. Appending keeps the lines of earlier calls.
    std::ofstream log(fake().log, std::ios::app);
    log << function << (arguments.empty() ? "" : " ") << arguments << '\n';
  }
  // A function without a fail line succeeds; otherwise the configured number is passed on as it
  // is, whether or not NVML defines it.
  const auto failure = fake().failures.find(function);
  return failure == fake().failures.end() ? NVML_SUCCESS : static_cast<nvmlReturn_t>(failure->second);
}

// Handles are the addresses of the configured devices.
const Device* device(nvmlDevice_t handle) { return reinterpret_cast<const Device*>(handle); }

// Subtracting the start of the vector turns a handle back into its NVML index, so the second
// device is logged as 1. This holds only for handles from nvmlDeviceGetHandleByIndex_v2.
std::string indexOf(nvmlDevice_t handle) { return std::to_string(device(handle) - fake().devices.data()); }

nvmlReturn_t copyText(const std::string& text, char* buffer, unsigned int length) {
  // The terminator counts: "Tesla" needs 6 bytes, and with a length of 5 the caller gets those
  // five letters, no terminator and still NVML_SUCCESS. Callers have to end the text themselves.
  if (text.size() + 1 > length) {
    std::memcpy(buffer, text.data(), length);  // unterminated, as a careless library might leave it
    return NVML_SUCCESS;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return NVML_SUCCESS;
}

}  // namespace

// Initialisation isn't tracked, so the other functions answer the same before this call and after
// nvmlShutdown.
FAKE_NVML_EXPORT nvmlReturn_t nvmlInit_v2(void) { return call("nvmlInit_v2"); }

FAKE_NVML_EXPORT nvmlReturn_t nvmlShutdown(void) { return call("nvmlShutdown"); }

FAKE_NVML_EXPORT const char* nvmlErrorString(nvmlReturn_t result) {
  // Logged only: this function has no status to return, so a fail line for it changes nothing.
  call("nvmlErrorString", std::to_string(result));
  switch (result) {
    case NVML_SUCCESS:
      return "Success";
    case NVML_ERROR_UNINITIALIZED:
      return "Uninitialized";
    case NVML_ERROR_INVALID_ARGUMENT:
      return "Invalid Argument";
    case NVML_ERROR_NOT_SUPPORTED:
      return "Not Supported";
    case NVML_ERROR_DRIVER_NOT_LOADED:
      return "Driver Not Loaded";
    case NVML_ERROR_GPU_IS_LOST:
      return "GPU is lost";
    // Also reached by configured statuses that have no case above.
    default:
      return "Unknown Error";
  }
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlSystemGetDriverVersion(char* version, unsigned int length) {
  // The buffer length is logged so that a test can check what size the caller passed.
  const nvmlReturn_t status = call("nvmlSystemGetDriverVersion", std::to_string(length));
  return status != NVML_SUCCESS ? status : copyText(fake().driver, version, length);
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlSystemGetCudaDriverVersion(int* cudaDriverVersion) {
  const nvmlReturn_t status = call("nvmlSystemGetCudaDriverVersion");
  // On a configured failure the output stays untouched, so a caller that ignores the status reads
  // its own old value.
  if (status == NVML_SUCCESS) *cudaDriverVersion = fake().cuda;
  return status;
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetCount_v2(unsigned int* deviceCount) {
  const nvmlReturn_t status = call("nvmlDeviceGetCount_v2");
  if (status == NVML_SUCCESS) *deviceCount = static_cast<unsigned int>(fake().devices.size());
  return status;
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetHandleByIndex_v2(unsigned int index, nvmlDevice_t* handle) {
  const nvmlReturn_t status = call("nvmlDeviceGetHandleByIndex_v2", std::to_string(index));
  // The configured failure goes first, so it also hides an index out of range.
  if (status != NVML_SUCCESS) return status;
  // With two devices, 0 and 1 are accepted and 2 is refused.
  if (index >= fake().devices.size()) return NVML_ERROR_INVALID_ARGUMENT;
  *handle = reinterpret_cast<nvmlDevice_t>(const_cast<Device*>(&fake().devices[index]));
  return NVML_SUCCESS;
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetName(nvmlDevice_t handle, char* name, unsigned int length) {
  // The log line carries the device index, then the buffer length, as in "nvmlDeviceGetName 0 96".
  const nvmlReturn_t status = call("nvmlDeviceGetName", indexOf(handle) + " " + std::to_string(length));
  return status != NVML_SUCCESS ? status : copyText(device(handle)->name, name, length);
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetUUID(nvmlDevice_t handle, char* uuid, unsigned int length) {
  const nvmlReturn_t status = call("nvmlDeviceGetUUID", indexOf(handle) + " " + std::to_string(length));
  return status != NVML_SUCCESS ? status : copyText(device(handle)->uuid, uuid, length);
}

FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetCudaComputeCapability(nvmlDevice_t handle, int* major, int* minor) {
  const nvmlReturn_t status = call("nvmlDeviceGetCudaComputeCapability", indexOf(handle));
  if (status != NVML_SUCCESS) return status;
  *major = device(handle)->major;
  *minor = device(handle)->minor;
  return NVML_SUCCESS;
}

#ifndef FAKE_NVML_WITHOUT_MEMORY_INFO
// Left out of the build when the macro is set, so a caller that looks the symbol up at run time
// finds it missing.
FAKE_NVML_EXPORT nvmlReturn_t nvmlDeviceGetMemoryInfo(nvmlDevice_t handle, nvmlMemory_t* memory) {
  const nvmlReturn_t status = call("nvmlDeviceGetMemoryInfo", indexOf(handle));
  if (status != NVML_SUCCESS) return status;
  // The total is at least 16 GiB and never below the free bytes, so the unsigned subtraction for
  // used can't wrap: 4 GiB free gives 12 GiB used, and 20 GiB free gives a total of 20 GiB with
  // none used.
  memory->total = std::max(device(handle)->freeBytes, 1ull << 34);
  memory->free = device(handle)->freeBytes;
  memory->used = memory->total - memory->free;
  return NVML_SUCCESS;
}
#endif
