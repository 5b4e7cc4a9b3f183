// Emulated kernel launches: a kernel launched with <<<grid, block>>> runs the CPU body registered for it.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace cuda_emu {

// The CPU body of a kernel: the launch configuration and the kernel's argument array as CUDA passes it.
using KernelBody = std::function<void(dim3 grid, dim3 block, void** args)>;

// Registers by the kernel's host-side address (the address of the __global__ function in host code).
void registerKernel(const void* kernel, KernelBody body);
// Registers by the kernel's device name: the mangled name or the plain function name before its parameters.
// The body also serves kernels of that name in modules loaded later (bound at their first launch).
// Returns false when no kernel of that name has been registered with the run time yet.
bool registerKernelByName(const std::string& name, KernelBody body);

// Told of every launch that runs a body, before the body runs: the kernel's device name (empty when
// it has none) and the launch configuration. One observer at a time; an empty one removes it.
using LaunchObserver = std::function<void(const std::string& kernelName, dim3 grid, dim3 block)>;
void setLaunchObserver(LaunchObserver observer);

// Checks the memory a launch's arguments reach before its body runs; sizes[i] is the size of argument i.
// Every pointer-sized word of an argument is taken as an address, and so is every word of a small device
// block that an argument points to (an array of image views, say). One that lies in memory of a device
// other than the current one ends the process with a message naming the kernel, as the device's
// illegal-address fault would end the real run.
void checkKernelArguments(void** args, const std::size_t* sizes, std::size_t count);

// The position of one CUDA thread within its launch.
struct ThreadIndex {
  dim3 gridDim;
  dim3 blockDim;
  uint3 blockIdx;
  uint3 threadIdx;
  unsigned x() const { return blockIdx.x * blockDim.x + threadIdx.x; }
  unsigned y() const { return blockIdx.y * blockDim.y + threadIdx.y; }
  unsigned z() const { return blockIdx.z * blockDim.z + threadIdx.z; }
};

// Runs perThread(ThreadIndex) for every thread of grid x block, blocks in order, threads within a block in order.
template <class PerThread>
void forEachThread(dim3 grid, dim3 block, PerThread&& perThread) {
  ThreadIndex index{grid, block, {0, 0, 0}, {0, 0, 0}};
  for (index.blockIdx.z = 0; index.blockIdx.z < grid.z; ++index.blockIdx.z)
    for (index.blockIdx.y = 0; index.blockIdx.y < grid.y; ++index.blockIdx.y)
      for (index.blockIdx.x = 0; index.blockIdx.x < grid.x; ++index.blockIdx.x)
        for (index.threadIdx.z = 0; index.threadIdx.z < block.z; ++index.threadIdx.z)
          for (index.threadIdx.y = 0; index.threadIdx.y < block.y; ++index.threadIdx.y)
            for (index.threadIdx.x = 0; index.threadIdx.x < block.x; ++index.threadIdx.x) perThread(index);
}

namespace detail {
template <class... Args, std::size_t... I>
std::tuple<Args...> unpack(void** args, std::index_sequence<I...>) {
  return std::tuple<Args...>(*static_cast<Args*>(args[I])...);
}
}  // namespace detail

// A KernelBody from a CPU function with the kernel's parameters after the thread index:
// body(ThreadIndex, args...) runs once per thread, exactly as the kernel would on the device, once the
// arguments have passed checkKernelArguments.
template <class... Args>
KernelBody perThreadBody(void (*body)(const ThreadIndex&, Args...)) {
  return [body](dim3 grid, dim3 block, void** args) {
    const std::size_t sizes[] = {sizeof(Args)..., 0};
    checkKernelArguments(args, sizes, sizeof...(Args));
    auto values = detail::unpack<Args...>(args, std::index_sequence_for<Args...>{});
    forEachThread(grid, block,
                  [&](const ThreadIndex& index) { std::apply([&](const Args&... a) { body(index, a...); }, values); });
  };
}

// Registers body as the CPU form of kernel; both take the same parameters.
template <class... Args>
void registerPerThreadKernel(void (*kernel)(Args...), void (*body)(const ThreadIndex&, Args...)) {
  registerKernel(reinterpret_cast<const void*>(kernel), perThreadBody(body));
}

}  // namespace cuda_emu
