#pragma once

// gpu::PtrStepSz: the view of a device image that the kernels take, also stored in arrays of
// views in device memory (24 bytes: data, step, cols, rows).
//
// GPU_HD marks a function that runs on the device and on the host alike: the kernels call it on
// the device, and the CPU form of a kernel calls the very same function.

#include <vector_functions.h>
#include <vector_types.h>

#include <cstddef>

#ifdef __CUDACC__
#define GPU_HD __host__ __device__
#else
#define GPU_HD
#endif

namespace gpu {

template <typename T>
struct PtrStepSz {
  T* data;
  std::size_t step;  // bytes per row
  int cols;
  int rows;

  GPU_HD T& operator()(int y, int x) const {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(data) + static_cast<std::size_t>(y) * step)[x];
  }
};

static_assert(sizeof(PtrStepSz<uchar1>) == 24, "the kernels read arrays of 24-byte views");

}  // namespace gpu
