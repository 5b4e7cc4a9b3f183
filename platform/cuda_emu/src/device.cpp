// The emulated devices themselves: selection, properties, errors, synchronisation, streams and events.
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "cuda_emu/device.h"
#include "emu_state.h"

namespace cuda_emu {
namespace {

// Answers the CUDA run-time calls for device selection, properties, errors, streams and events, on
// top of the driver library's device count, name and per-thread context. Failures pass through
// record, which keeps them in the thread's last error until cudaGetLastError clears it. Calls that
// need a device go through requireDevice, which also gives the thread a context. Streams and
// events are heap objects whose addresses sit in two process-wide sets under one mutex, and a
// handle is accepted only while its address is there. Kernel launches finish before they return,
// so synchronising has nothing to wait for.
thread_local cudaError_t lastError = cudaSuccess;

// Both texts point to string literals, so the pointers handed to callers stay valid for the whole
// run and must not be freed.
struct ErrorText {
  cudaError_t code;
  const char* name;
  const char* text;
};

constexpr ErrorText kErrors[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {cudaErrorMissingConfiguration, "cudaErrorMissingConfiguration", "__global__ function call is not configured"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
};

// Returns null for a code outside the table; the two public lookups then supply their own fallback
// text.
const ErrorText* findError(cudaError_t code) {
  for (const ErrorText& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

// Streams and events are handles the emulated run time hands out; the work behind them is already done.
struct Handles {
  std::mutex mutex;
  std::set<const void*> streams;
  std::set<const void*> events;
};

// The instance is never deleted, so stream and event calls made while static objects are being
// destroyed still find a live mutex and sets.
Handles& handles() {
  static Handles* instance = new Handles;
  return *instance;
}

// The object behind a cudaEvent_t. The flag tells an event that was never recorded from one with a
// time, since a default time_point is itself a valid value.
struct EmuEvent {
  std::chrono::steady_clock::time_point recorded;
  bool wasRecorded = false;
};

// Takes the handles mutex itself. That mutex is not recursive, so a caller already holding it must
// search the set directly, as the destroy calls do with erase.
bool knownHandle(const std::set<const void*>& set, const void* handle) {
  std::lock_guard<std::mutex> lock(handles().mutex);
  return set.count(handle) != 0;
}

// Null and the two special constants name built-in streams that are never created, so they pass
// without a lookup. They are not in the set, which is why cudaStreamDestroy rejects them.
bool knownStream(cudaStream_t stream) {
  return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread ||
         knownHandle(handles().streams, stream);
}

}  // namespace

// Success leaves the stored error alone: after a failed cudaMalloc and a successful cudaFree,
// cudaGetLastError still reports the allocation failure.
cudaError_t record(cudaError_t err) {
  if (err != cudaSuccess) lastError = err;
  return err;
}

cudaError_t requireDevice() {
  if (cudaEmuDeviceCount() == 0) return cudaErrorNoDevice;
  // Does nothing when the thread already has a context, even a foreign one set through
  // cuCtxSetCurrent; only cudaSetDevice replaces that.
  cudaEmuMakePrimaryContextCurrent();
  return cudaSuccess;
}

// Changes the settings of the whole process, not just of this thread. The driver clamps the count
// to 0 through 2, so asking for 5 gives 2. An empty name keeps the present one.
ScopedDevice::ScopedDevice(int count, const std::string& name)
    : previousCount_(cudaEmuDeviceCount()), previousName_(cudaEmuDeviceName()) {
  cudaEmuSetDeviceCount(count);
  if (!name.empty()) cudaEmuSetDeviceName(name.c_str());
}

ScopedDevice::~ScopedDevice() {
  cudaEmuSetDeviceCount(previousCount_);
  cudaEmuSetDeviceName(previousName_.c_str());
}

}  // namespace cuda_emu

using cuda_emu::record;

extern "C" {

// With no devices the caller gets both a count of 0 and cudaErrorNoDevice.
cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return record(cudaErrorInvalidValue);
  *count = cudaEmuDeviceCount();
  return *count == 0 ? record(cudaErrorNoDevice) : cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  // Checked before the range, so that a run without devices reports cudaErrorNoDevice rather than
  // an invalid ordinal. Success is zero, so the condition holds only for an error.
  if (cudaError_t err = cuda_emu::requireDevice()) return record(err);
  if (device < 0 || device >= cudaEmuDeviceCount()) return record(cudaErrorInvalidDevice);
  cudaEmuSelectDevice(device);
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return record(cudaErrorInvalidValue);
  if (cudaError_t err = cuda_emu::requireDevice()) return record(err);
  *device = cudaEmuCurrentDevice();
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return record(cudaErrorInvalidValue);
  if (cudaError_t err = cuda_emu::requireDevice()) return record(err);
  if (device < 0 || device >= cudaEmuDeviceCount()) return record(cudaErrorInvalidDevice);
  // Properties not set below read as zero. The clearing also terminates the name, because strncpy
  // stops one byte short of the array and adds no terminator to a name that fills it.
  std::memset(prop, 0, sizeof *prop);
  std::strncpy(prop->name, cudaEmuDeviceName(), sizeof prop->name - 1);
  // The shift is done in size_t because 8 << 30 does not fit a 32-bit int. cudaMemGetInfo reports
  // the same total, so the two have to change together.
  prop->totalGlobalMem = std::size_t{8} << 30;
  prop->sharedMemPerBlock = 48 << 10;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->memPitch = 2147483647;
  // The launch code rejects blocks above this same limit: 32 x 32 x 1 is accepted, 32 x 32 x 2 is
  // not.
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 64 << 10;
  prop->major = 8;
  prop->minor = 6;
  prop->textureAlignment = 512;
  prop->texturePitchAlignment = 32;
  prop->multiProcessorCount = 68;
  prop->canMapHostMemory = 1;
  prop->unifiedAddressing = 1;
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() { return record(cuda_emu::requireDevice()); }

// Only checks for a device: registered memory blocks, streams and events all survive the call.
cudaError_t cudaDeviceReset() { return record(cuda_emu::requireDevice()); }

// Reading clears the error for this thread only, so a second call returns success;
// cudaPeekAtLastError leaves it in place.
cudaError_t cudaGetLastError() {
  const cudaError_t err = cuda_emu::lastError;
  cuda_emu::lastError = cudaSuccess;
  return err;
}

cudaError_t cudaPeekAtLastError() { return cuda_emu::lastError; }

const char* cudaGetErrorString(cudaError_t error) {
  const cuda_emu::ErrorText* e = cuda_emu::findError(error);
  return e != nullptr ? e->text : "unrecognized error code";
}

const char* cudaGetErrorName(cudaError_t error) {
  const cuda_emu::ErrorText* e = cuda_emu::findError(error);
  return e != nullptr ? e->name : "cudaErrorUnknown";
}

// Needs no device. It reports the same number as cudaRuntimeGetVersion, so a comparison of the two
// finds the driver new enough.
cudaError_t cudaDriverGetVersion(int* version) {
  if (version == nullptr) return record(cudaErrorInvalidValue);
  *version = CUDART_VERSION;
  return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* version) {
  if (version == nullptr) return record(cudaErrorInvalidValue);
  *version = CUDART_VERSION;
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  if (stream == nullptr) return record(cudaErrorInvalidValue);
  if (cudaError_t err = cuda_emu::requireDevice()) return record(err);
  *stream = reinterpret_cast<cudaStream_t>(new char);
  std::lock_guard<std::mutex> lock(cuda_emu::handles().mutex);
  cuda_emu::handles().streams.insert(*stream);
  return cudaSuccess;
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int) { return cudaStreamCreate(stream); }

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  std::lock_guard<std::mutex> lock(cuda_emu::handles().mutex);
  // Erasing comes before deleting, so an unknown or already destroyed handle, or null, gives an
  // error and is never passed to delete.
  if (cuda_emu::handles().streams.erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
  delete reinterpret_cast<char*>(stream);
  return cudaSuccess;
}

// The handle is checked first, so an unknown stream gives cudaErrorInvalidResourceHandle even when
// there is no device.
cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  return record(cuda_emu::knownStream(stream) ? cuda_emu::requireDevice() : cudaErrorInvalidResourceHandle);
}

// Never answers cudaErrorNotReady, as no stream has work outstanding.
cudaError_t cudaStreamQuery(cudaStream_t stream) { return cudaStreamSynchronize(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int) {
  if (!cuda_emu::knownStream(stream) || !cuda_emu::knownHandle(cuda_emu::handles().events, event))
    return record(cudaErrorInvalidResourceHandle);
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
  if (event == nullptr) return record(cudaErrorInvalidValue);
  if (cudaError_t err = cuda_emu::requireDevice()) return record(err);
  *event = reinterpret_cast<cudaEvent_t>(new cuda_emu::EmuEvent);
  std::lock_guard<std::mutex> lock(cuda_emu::handles().mutex);
  cuda_emu::handles().events.insert(*event);
  return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int) { return cudaEventCreate(event); }

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  std::lock_guard<std::mutex> lock(cuda_emu::handles().mutex);
  if (cuda_emu::handles().events.erase(event) == 0) return record(cudaErrorInvalidResourceHandle);
  // The cast must match the type cudaEventCreate allocated, so that the right object is deleted.
  delete reinterpret_cast<cuda_emu::EmuEvent*>(event);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (!cuda_emu::knownStream(stream) || !cuda_emu::knownHandle(cuda_emu::handles().events, event))
    return record(cudaErrorInvalidResourceHandle);
  auto* e = reinterpret_cast<cuda_emu::EmuEvent*>(event);
  // Earlier launches have already run to completion, so the time of this call marks their end.
  // Recording again overwrites the previous time.
  e->recorded = std::chrono::steady_clock::now();
  e->wasRecorded = true;
  return cudaSuccess;
}

// Succeeds for a live event that was never recorded, and asks for no device.
cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  return record(cuda_emu::knownHandle(cuda_emu::handles().events, event) ? cudaSuccess
                                                                         : cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventQuery(cudaEvent_t event) { return cudaEventSynchronize(event); }

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (ms == nullptr) return record(cudaErrorInvalidValue);
  if (!cuda_emu::knownHandle(cuda_emu::handles().events, start) ||
      !cuda_emu::knownHandle(cuda_emu::handles().events, end))
    return record(cudaErrorInvalidResourceHandle);
  const auto* a = reinterpret_cast<const cuda_emu::EmuEvent*>(start);
  const auto* b = reinterpret_cast<const cuda_emu::EmuEvent*>(end);
  // Two live handles are not enough: both events must have been recorded, or there is no time to
  // subtract.
  if (!a->wasRecorded || !b->wasRecorded) return record(cudaErrorInvalidResourceHandle);
  *ms = std::chrono::duration<float, std::milli>(b->recorded - a->recorded).count();
  return cudaSuccess;
}

}  // extern "C"
