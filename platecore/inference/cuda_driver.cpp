/*
 * Looks up two CUDA driver functions at run time and uses them to read and switch the calling
 * thread's current context. Loading must succeed first; until then reads give null and switches do
 * nothing.
 */
#include "inference/cuda_driver.h"

#include "api/global_logger.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ZorvanNumbers {

namespace {

using GetCurrent = CUresult (*)(CUcontext*);
using SetCurrent = CUresult (*)(CUcontext);

std::mutex CudaDriverMutex;
bool driverLoaded = false;
void* driverLibrary = nullptr;
// Atomic because the context functions read these pointers without taking the mutex.
std::atomic<GetCurrent> ctxGetCurrent{nullptr};
std::atomic<SetCurrent> ctxSetCurrent{nullptr};

bool failLoading(const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  GlobalLogger::logMessage(LogLevel::Warning, message);
  return false;
}

}  // namespace

bool loadCudaDriverContextFunctions() {
  std::lock_guard<std::mutex> lock(CudaDriverMutex);
  if (driverLoaded) return true;
  // A library opened by an earlier call whose lookup failed is reused, so a retry repeats just the
  // lookup.
  if (driverLibrary == nullptr) driverLibrary = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  if (driverLibrary == nullptr) return failLoading("Cannot open cuda driver library");
  auto get = reinterpret_cast<GetCurrent>(dlsym(driverLibrary, "cuCtxGetCurrent"));
  auto set = reinterpret_cast<SetCurrent>(dlsym(driverLibrary, "cuCtxSetCurrent"));
  if (get == nullptr || set == nullptr) return failLoading("Cannot load function cuCtxSetCurrent/cuCtxGetCurrent");
  ctxGetCurrent = get;
  // Stored after the getter, so a thread that sees the setter can also rely on the getter.
  ctxSetCurrent = set;
  driverLoaded = true;  // the library stays loaded for the life of the process
  return true;
}

CUcontext currentCudaContext() {
  CUcontext context = nullptr;
  if (GetCurrent get = ctxGetCurrent.load()) get(&context);
  return context;
}

void switchCudaContext(CUcontext context) {
  SetCurrent set = ctxSetCurrent.load();
  if (set != nullptr && currentCudaContext() != context) set(context);
}

}  // namespace ZorvanNumbers
