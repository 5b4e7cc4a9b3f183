// The driver library of the emulated devices (built as libcuda.so.1, so a load of that name finds it in
// a test process): device count and name, and the current context of each thread, which also says the
// run time's current device, as in CUDA.
#include <cuda.h>

#include <cstring>
#include <mutex>
#include <string>

#include "cuda_emu/device.h"

namespace {

constexpr int kMaxDevices = 2;

struct DeviceConfig {
  std::mutex mutex;
  int count = kMaxDevices;
  std::string name = "Zorvan Emulated CUDA Device";
};

DeviceConfig& config() {
  static DeviceConfig* instance = new DeviceConfig;
  return *instance;
}

// The primary contexts: one address per device that stands for its context.
char primaryContexts[kMaxDevices];
thread_local CUcontext currentContext = nullptr;
// The device of the thread's last cudaSetDevice; the current one unless another device's context was made
// current since.
thread_local int selectedDevice = 0;

CUcontext primaryContextOf(int device) { return reinterpret_cast<CUcontext>(&primaryContexts[device]); }

}  // namespace

extern "C" {

void cudaEmuSetDeviceCount(int count) {
  std::lock_guard<std::mutex> lock(config().mutex);
  config().count = count < 0 ? 0 : (count > kMaxDevices ? kMaxDevices : count);
}

int cudaEmuDeviceCount() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().count;
}

void cudaEmuSetDeviceName(const char* name) {
  std::lock_guard<std::mutex> lock(config().mutex);
  config().name = name;
}

// The returned text stays valid until the name is set again.
const char* cudaEmuDeviceName() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().name.c_str();
}

void* cudaEmuPrimaryContext() { return &primaryContexts[0]; }

void* cudaEmuDevicePrimaryContext(int device) {
  return device >= 0 && device < kMaxDevices ? &primaryContexts[device] : nullptr;
}

void cudaEmuMakePrimaryContextCurrent() {
  if (currentContext == nullptr) currentContext = primaryContextOf(selectedDevice);
}

int cudaEmuCurrentDevice() {
  for (int device = 0; device < kMaxDevices; ++device)
    if (currentContext == primaryContextOf(device)) return device;
  return selectedDevice;
}

void cudaEmuSelectDevice(int device) {
  selectedDevice = device;
  currentContext = primaryContextOf(device);
}

CUresult cuInit(unsigned int) { return cudaEmuDeviceCount() == 0 ? CUDA_ERROR_NO_DEVICE : CUDA_SUCCESS; }

CUresult cuDriverGetVersion(int* version) {
  if (version == nullptr) return CUDA_ERROR_INVALID_VALUE;
  *version = CUDA_VERSION;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
  if (count == nullptr) return CUDA_ERROR_INVALID_VALUE;
  *count = cudaEmuDeviceCount();
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  if (device == nullptr) return CUDA_ERROR_INVALID_VALUE;
  if (ordinal < 0 || ordinal >= cudaEmuDeviceCount()) return CUDA_ERROR_INVALID_DEVICE;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int len, CUdevice device) {
  if (name == nullptr || len <= 0) return CUDA_ERROR_INVALID_VALUE;
  if (device < 0 || device >= cudaEmuDeviceCount()) return CUDA_ERROR_INVALID_DEVICE;
  std::lock_guard<std::mutex> lock(config().mutex);
  std::strncpy(name, config().name.c_str(), static_cast<std::size_t>(len) - 1);
  name[len - 1] = '\0';
  return CUDA_SUCCESS;
}

CUresult cuCtxGetCurrent(CUcontext* ctx) {
  if (ctx == nullptr) return CUDA_ERROR_INVALID_VALUE;
  *ctx = currentContext;
  return CUDA_SUCCESS;
}

// Any context handle is accepted: tests make a foreign context current to watch it being replaced.
CUresult cuCtxSetCurrent(CUcontext ctx) {
  currentContext = ctx;
  return CUDA_SUCCESS;
}

}  // extern "C"
