#include "inference/blas_threads.h"

#include <dlfcn.h>

namespace ZorvanNumbers {

namespace {

// A function of the process's global scope by name, or null.
template <class Function>
Function* globalFunction(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void setBlasThreads(int threads) {
  auto* set = globalFunction<void(int)>("openblas_set_num_threads");
  if (set != nullptr) set(threads == 0 ? 1 : threads);  // below 0: OpenBLAS's default, as OpenCV's
}

int blasThreads() {
  auto* get = globalFunction<int()>("openblas_get_num_threads");
  return get != nullptr ? get() : 0;
}

}  // namespace ZorvanNumbers
