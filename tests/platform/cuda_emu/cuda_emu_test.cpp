/*
 * Drives an emulated CUDA runtime and driver through the ordinary cuda* calls, with the cuda_emu
 * helpers setting the devices, registering kernel bodies and counting live blocks. The tests share
 * state within the process: the thread's current device, its last error, the allocated blocks and
 * the registered kernels. A test that switches device therefore returns to device 0, and blocks
 * are freed while their own device is current. Errors provoked on purpose are read away before a
 * test ends. Kernel tests first register a host function for a kernel, then launch the kernel and
 * copy the results back to compare them.
 */
#include <cuda.h>
#include <cuda_runtime.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cuda_emu/device.h"
#include "cuda_emu/grid_launch.h"
#include "sample_kernel.h"
#include "shared_caller.h"

namespace {

TEST(CudaEmu, DeclaresOneDeviceWithItsProperties) {
  // Holds for this test's scope only; tests that declare no device of their own count two.
  cuda_emu::ScopedDevice device(1, "Emulated  GPU 3080");
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  cudaDeviceProp prop{};
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_STREQ(prop.name, "Emulated  GPU 3080");
  EXPECT_EQ(prop.warpSize, 32);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  int current = -1;
  ASSERT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
  // The successful calls in between do not clear the error of cudaSetDevice(1). Reading it does,
  // so the second read returns success.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Two devices; the current one belongs to the host thread and follows cudaSetDevice and the primary
// context made current.
TEST(CudaEmu, TwoDevicesAndACurrentDevicePerThread) {
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 2);
  cudaDeviceProp prop{};
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaSuccess);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 2), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
  cudaGetLastError();
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  int current = -1;
  ASSERT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 1);
  CUcontext context = nullptr;
  // The driver's current context follows the runtime's cudaSetDevice: device 1's primary context
  // is expected without any driver call having set it.
  cuCtxGetCurrent(&context);
  EXPECT_EQ(context, cudaEmuDevicePrimaryContext(1));
  // The launching thread is on device 1 here, so reading 0 in the new thread shows that the choice
  // is not inherited.
  std::thread([] {
    int other = -1;
    cudaGetDevice(&other);
    EXPECT_EQ(other, 0) << "a new thread starts on device 0";
    // The reverse direction: a context set through the driver changes what the runtime's
    // cudaGetDevice reports.
    cuCtxSetCurrent(static_cast<CUcontext>(cudaEmuDevicePrimaryContext(1)));
    cudaGetDevice(&other);
    EXPECT_EQ(other, 1) << "the current context says the device";
  }).join();
  // Later tests on this thread count on device 0 being current.
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// Memory belongs to the device it was allocated on; only peer copies reach another device's memory.
TEST(CudaEmu, CallsOnMemoryOfAnotherDeviceFail) {
  std::vector<float> host{1, 2, 3, 4};
  // 4 floats x 4 bytes = 16 bytes, which is why the one-row 2D copy below uses 16 for both pitches
  // and the width.
  const std::size_t bytes = host.size() * sizeof(float);
  void* zero = nullptr;
  void* one = nullptr;
  void* pinned = nullptr;
  ASSERT_EQ(cudaMalloc(&zero, bytes), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&one, bytes), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, bytes), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

  // Device 0 is current, so each of these calls is refused because of `one`, whatever the
  // direction, the default kind included.
  EXPECT_EQ(cudaMemcpy(one, host.data(), bytes, cudaMemcpyHostToDevice), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaMemcpy(host.data(), one, bytes, cudaMemcpyDeviceToHost), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaMemcpy(pinned, one, bytes, cudaMemcpyDefault), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaMemcpy2D(one, 16, host.data(), 16, 16, 1, cudaMemcpyHostToDevice), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaMemset(one, 0, bytes), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaFree(one), cudaErrorInvalidDevice);
  // Peeking leaves the error in place; the read after it is what clears it.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
  cudaGetLastError();

  // Peer copies and page-locked memory are reached from either device.
  ASSERT_EQ(cudaMemcpy(zero, host.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  // Succeeds with device 0 current although the target lies on device 1. The values travel host,
  // zero, one, back, so the comparison with `host` below also proves this copy.
  EXPECT_EQ(cudaMemcpy(one, zero, bytes, cudaMemcpyDeviceToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(pinned, zero, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  std::vector<float> back(host.size());
  EXPECT_EQ(cudaMemcpy(back.data(), one, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, host);
  EXPECT_EQ(cudaMemcpy(back.data(), zero, bytes, cudaMemcpyDeviceToHost), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaFree(one), cudaSuccess);
  // A refused free leaves the block allocated. It is released only after switching back to device
  // 0, and the live count then reaches 0.
  EXPECT_EQ(cudaFree(zero), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaFree(zero), cudaSuccess);
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), 0u);
  cudaGetLastError();
}

// Pointer attributes tell device memory's device (from either device), page-locked and other host memory.
TEST(CudaEmu, PointerAttributesNameTheMemorysDevice) {
  void* zero = nullptr;
  void* one = nullptr;
  void* pinned = nullptr;
  ASSERT_EQ(cudaMalloc(&zero, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&one, 64), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  int host = 0;
  struct Case {
    const void* pointer;
    cudaMemoryType type;
    int device;
  };
  // `one` is queried while device 0 is current, and by its last byte (offset 63 of 64), so an
  // address inside a block must lead to that block's device. Ordinary host memory is no error: the
  // query succeeds with the unregistered type and device -2.
  const Case cases[] = {{zero, cudaMemoryTypeDevice, 0},
                        {static_cast<char*>(one) + 63, cudaMemoryTypeDevice, 1},
                        {pinned, cudaMemoryTypeHost, 0},
                        {&host, cudaMemoryTypeUnregistered, -2}};
  for (const Case& c : cases) {
    cudaPointerAttributes attributes{};
    ASSERT_EQ(cudaPointerGetAttributes(&attributes, c.pointer), cudaSuccess);
    EXPECT_EQ(attributes.type, c.type) << c.pointer;
    EXPECT_EQ(attributes.device, c.device) << c.pointer;
  }
  EXPECT_EQ(cudaFree(zero), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaFree(one), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

// A kernel whose arguments reach another device's memory, directly or through an array of addresses in
// device memory, ends the run as the device's illegal-address fault would.
TEST(CudaEmuDeathTest, KernelReachingAnotherDevicesMemoryEndsTheRun) {
  // In this style the child process starts the test again from its beginning and runs up to the
  // death statement, so the registrations and allocations below are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cuda_emu::registerPerThreadKernel(&addOffsetKernel, &addOffsetBody);
  cuda_emu::registerPerThreadKernel(&gatherFirstKernel, &gatherFirstBody);
  float* zero = nullptr;
  float* one = nullptr;
  float** sources = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&zero), 4 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemset(zero, 0, 4 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&sources), sizeof(float*)), cudaSuccess);
  // Copies the address held in `zero`, not the floats it points to: `sources` becomes a one-entry
  // array of addresses in device memory.
  ASSERT_EQ(cudaMemcpy(sources, &zero, sizeof(float*), cudaMemcpyHostToDevice), cudaSuccess);
  // The case that must work: the array, the address stored in it and the output all lie on device
  // 0, the current device.
  EXPECT_EQ(launchGatherFirst(sources, zero + 1, 1), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&one), 4 * sizeof(float)), cudaSuccess);

  // `zero` is argument 0 and belongs to device 0, while device 1 is current. Only the child
  // process ends; the test goes on in the parent with its memory unchanged.
  EXPECT_DEATH(launchAddOffset(zero, 4, 1.0f),
               "cuda_emu: illegal address: kernel _Z15addOffsetKernelPfif launched on device 1 reaches memory of "
               "device 0 through argument 0");
  // The addresses read through a device array of device 1 lead to device 0.
  float** oneSources = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&oneSources), sizeof(float*)), cudaSuccess);
  // Storing a foreign address is allowed, since the copy itself writes only to device 1. Both
  // pointer arguments of the launch then belong to device 1, so the fault can come only from the
  // address inside the array.
  ASSERT_EQ(cudaMemcpy(oneSources, &zero, sizeof(float*), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_DEATH(launchGatherFirst(oneSources, one, 1), "launched on device 1 reaches memory of device 0");
  // Once device 1's own memory is all it reaches, the kernel runs.
  ASSERT_EQ(cudaMemcpy(oneSources, &one, sizeof(float*), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(launchGatherFirst(oneSources, one + 1, 1), cudaSuccess);
  // Blocks are freed in two groups, because cudaFree refuses memory of a device that is not
  // current.
  EXPECT_EQ(cudaFree(oneSources), cudaSuccess);
  EXPECT_EQ(cudaFree(one), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaFree(sources), cudaSuccess);
  EXPECT_EQ(cudaFree(zero), cudaSuccess);
}

TEST(CudaEmu, WithoutDeviceEveryCallThatNeedsOneFails) {
  cuda_emu::ScopedDevice none(0);
  int count = -1;
  // The count is written even though the call fails: it goes from -1 to 0.
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
  EXPECT_EQ(count, 0);
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorNoDevice);
  EXPECT_EQ(cudaSetDevice(0), cudaErrorNoDevice);
  cudaDeviceProp prop{};
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaErrorNoDevice);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorNoDevice);
  // This read also clears the error, so nothing is left over for the next test.
  EXPECT_STREQ(cudaGetErrorName(cudaGetLastError()), "cudaErrorNoDevice");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorNoDevice), "no CUDA-capable device is detected");
}

// One chain of copies, source to a to b to pinned to back, so a fault in any link shows in the
// single comparison.
TEST(CudaEmu, CopiesOfEveryKindRoundTrip) {
  const std::vector<float> source{1, 2, 3, 4, 5, 6, 7, 8};
  const std::size_t bytes = source.size() * sizeof(float);
  void* a = nullptr;
  void* b = nullptr;
  void* pinned = nullptr;
  ASSERT_EQ(cudaMalloc(&a, bytes), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, bytes), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, bytes), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(a, source.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  // The null stream is the default stream, so the copy out of b that follows needs no explicit
  // wait.
  ASSERT_EQ(cudaMemcpyAsync(b, a, bytes, cudaMemcpyDeviceToDevice, nullptr), cudaSuccess);
  // The default kind leaves the direction to be worked out from the two pointers.
  ASSERT_EQ(cudaMemcpy(pinned, b, bytes, cudaMemcpyDefault), cudaSuccess);
  std::vector<float> back(source.size());
  ASSERT_EQ(cudaMemcpy(back.data(), pinned, bytes, cudaMemcpyHostToHost), cudaSuccess);
  EXPECT_EQ(back, source);
  // cudaMemset sets bytes; four zero bytes make the float 0.0f.
  ASSERT_EQ(cudaMemset(a, 0, bytes), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(back.data(), a, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, std::vector<float>(source.size(), 0.0f));
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  EXPECT_EQ(cudaFree(b), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  // Both counts cover the whole process, so a block left behind by an earlier test would fail here
  // too.
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), 0u);
  EXPECT_EQ(cuda_emu::liveHostBlocks(), 0u);
}

// Mistakes that fail or crash on a real device are errors here, not silent host copies.
TEST(CudaEmu, RefusesCopiesOutsideBlocksAndWrongDirections) {
  void* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 16), cudaSuccess);
  std::vector<char> host(32);
  // One byte more than the block's 16.
  EXPECT_EQ(cudaMemcpy(d, host.data(), 17, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // Starts inside the block but ends at 8 + 9 = 17, one byte past it.
  EXPECT_EQ(cudaMemcpy(host.data(), static_cast<char*>(d) + 8, 9, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  // Sizes fit in this pair; the stated direction contradicts where the pointers lie.
  EXPECT_EQ(cudaMemcpy(host.data(), d, 16, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(d, host.data(), 16, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(host.data(), 0, 4), cudaErrorInvalidValue);
  // A kind outside the enumeration has its own error code, unlike a valid kind that does not suit
  // the pointers.
  EXPECT_EQ(cudaMemcpy(d, host.data(), 16, static_cast<cudaMemcpyKind>(9)), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaFree(host.data()), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  // The first free removed the block, so its address is now as unknown as a host pointer.
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST(CudaEmu, PitchedImagesCopyRowByRow) {
  void* image = nullptr;
  std::size_t pitch = 0;
  ASSERT_EQ(cudaMallocPitch(&image, &pitch, 10, 3), cudaSuccess);
  // The allocator chooses the row distance, which may exceed the 10 bytes asked for; device rows
  // must be addressed by `pitch`, never by the width.
  EXPECT_GE(pitch, 10u);
  std::vector<unsigned char> rows(30);
  // Values 0 to 29 are all different, so a shifted or swapped row cannot go unnoticed.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i);
  // Uses the pitch as width, so the padding after each row is cleared as well.
  ASSERT_EQ(cudaMemset2D(image, pitch, 0, pitch, 3), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2D(image, pitch, rows.data(), 10, 10, 3, cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<unsigned char> back(30);
  ASSERT_EQ(cudaMemcpy2DAsync(back.data(), 10, image, pitch, 10, 3, cudaMemcpyDeviceToHost, nullptr), cudaSuccess);
  EXPECT_EQ(back, rows);
  // Rows 5 bytes apart cannot hold 10 bytes each, which is a pitch error rather than a range
  // error.
  EXPECT_EQ(cudaMemcpy2D(back.data(), 5, image, pitch, 10, 3, cudaMemcpyDeviceToHost), cudaErrorInvalidPitchValue);
  // A fourth row would start at 3 x pitch, beyond the three rows allocated.
  EXPECT_EQ(cudaMemcpy2D(image, pitch, rows.data(), 10, 10, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(image), cudaSuccess);
  cudaGetLastError();
}

TEST(CudaEmu, StreamsAndEventsAreSynchronousHandles) {
  cudaStream_t stream = nullptr;
  cudaEvent_t start = nullptr;
  cudaEvent_t stop = nullptr;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(start, stream), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(stream, stop, 0), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  // Starts negative so that the check below fails if the call succeeds without writing a time.
  float ms = -1;
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  // A destroyed stream must be recognised and reported as an invalid handle.
  EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
  cudaGetLastError();
}

TEST(CudaEmu, KernelLaunchRunsTheRegisteredBody) {
  float* data = nullptr;
  const int n = 70;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&data), n * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemset(data, 0, n * sizeof(float)), cudaSuccess);
  // True because a kernel of this name is already loaded; the plain name is enough, without the
  // mangled form.
  ASSERT_TRUE(cuda_emu::registerKernelByName("addOffsetKernel", cuda_emu::perThreadBody(&addOffsetBody)));
  ASSERT_EQ(launchAddOffset(data, n, 2.5f), cudaSuccess);
  // Registers the same body again, now by the kernel's address. The result shows that each launch
  // ran it once: 0 + 2.5 + 1.0 = 3.5.
  cuda_emu::registerPerThreadKernel(&addOffsetKernel, &addOffsetBody);
  ASSERT_EQ(launchAddOffset(data, n, 1.0f), cudaSuccess);
  std::vector<float> back(n);
  ASSERT_EQ(cudaMemcpy(back.data(), data, n * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, std::vector<float>(n, 3.5f));
  EXPECT_FALSE(cuda_emu::registerKernelByName("noSuchKernel", cuda_emu::perThreadBody(&addOffsetBody)));
  EXPECT_EQ(cudaFree(data), cudaSuccess);
}

// A form given by name before the kernel's module is loaded (a plug-in opened by a host program)
// serves the kernel from its first launch.
void scaleLaterBody(const cuda_emu::ThreadIndex& index, float* data, int n, float factor) {
  // A grid consists of whole blocks, so it can have more threads than elements; those with an
  // index of n or more must not touch the data.
  if (index.x() < static_cast<unsigned>(n)) data[index.x()] *= factor;
}

// The launch is observed by its kernel's device name.
TEST(CudaEmu, FormGivenByNameServesAModuleLoadedLater) {
  // False says only that no loaded kernel has this name yet. The body is kept, and the launch
  // below uses it once the module is loaded.
  EXPECT_FALSE(cuda_emu::registerKernelByName("scaleLaterKernel", cuda_emu::perThreadBody(&scaleLaterBody)));
  // RTLD_LOCAL keeps the module's symbols out of the global scope, so the launch function has to
  // be fetched with dlsym.
  void* module = dlopen(CUDA_EMU_LATE_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto* launch = reinterpret_cast<int (*)(float*, int, float)>(dlsym(module, "launchScaleLater"));
  ASSERT_NE(launch, nullptr);
  const int n = 40;
  float* data = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&data), n * sizeof(float)), cudaSuccess);
  const std::vector<float> ones(n, 1.5f);
  ASSERT_EQ(cudaMemcpy(data, ones.data(), n * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<std::string> launched;
  cuda_emu::setLaunchObserver(
      [&](const std::string& name, dim3 grid, dim3) { launched.push_back(name + " " + std::to_string(grid.x)); });
  EXPECT_EQ(launch(data, n, 2.0f), cudaSuccess);
  // The observer holds a reference to the local `launched`, so it must be removed before that
  // vector goes out of scope.
  cuda_emu::setLaunchObserver(nullptr);
  // Exactly one launch, reported under the mangled name, with 2 blocks for the 40 elements.
  EXPECT_EQ(launched, std::vector<std::string>{"_Z16scaleLaterKernelPfif 2"});
  std::vector<float> back(n);
  ASSERT_EQ(cudaMemcpy(back.data(), data, n * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  // 1.5 x 2 = 3.0, so each element was scaled once.
  EXPECT_EQ(back, std::vector<float>(n, 3.0f));
  EXPECT_EQ(cudaFree(data), cudaSuccess);
}

// A shared library linked against libcudart, as the project's are, reaches the emulated device.
TEST(CudaEmu, ReplacesTheRunTimeOfSharedLibraries) {
  EXPECT_EQ(sharedCallerDeviceCount(), 2);
  EXPECT_TRUE(sharedCallerRoundTrip(1234));
  cuda_emu::ScopedDevice none(0);
  // The library sees the device set change too; its helper answers -1 when there is no device,
  // where cudaGetDeviceCount itself writes 0.
  EXPECT_EQ(sharedCallerDeviceCount(), -1);
  cudaGetLastError();
}

TEST(CudaEmu, DriverLoadedByNameSeesTheDeviceAndItsContexts) {
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << dlerror();
  using GetCurrent = CUresult (*)(CUcontext*);
  using SetCurrent = CUresult (*)(CUcontext);
  auto getCurrent = reinterpret_cast<GetCurrent>(dlsym(driver, "cuCtxGetCurrent"));
  auto setCurrent = reinterpret_cast<SetCurrent>(dlsym(driver, "cuCtxSetCurrent"));
  ASSERT_NE(getCurrent, nullptr);
  ASSERT_NE(setCurrent, nullptr);
  // Gives this thread a current context, which the driver query below must then return.
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  CUcontext context = nullptr;
  ASSERT_EQ(getCurrent(&context), CUDA_SUCCESS);
  EXPECT_EQ(context, cudaEmuPrimaryContext());
  std::thread([&] {
    CUcontext other = nullptr;
    getCurrent(&other);
    // A new thread has no current context in the driver, although the runtime reports device 0 for
    // it.
    EXPECT_EQ(other, nullptr);
    setCurrent(context);
    getCurrent(&other);
    EXPECT_EQ(other, context);
  }).join();
  // Comes after the join, because the thread calls functions that were looked up in this library.
  dlclose(driver);
}

}  // namespace
