#pragma once

// The CUDA driver's current-context functions, loaded by name at run time ("libcuda.so.1") so that
// the library loads on machines without the driver.

#include <cuda.h>

namespace ZorvanNumbers {

// Loads the driver library and looks up cuCtxGetCurrent and cuCtxSetCurrent, once per process; until
// that succeeds every call tries again. False (with a warning) when the library or a function is missing.
bool loadCudaDriverContextFunctions();

// The calling thread's current driver context; null when the functions are not loaded.
CUcontext currentCudaContext();

// Makes `context` current on the calling thread when another one is.
void switchCudaContext(CUcontext context);

}  // namespace ZorvanNumbers
