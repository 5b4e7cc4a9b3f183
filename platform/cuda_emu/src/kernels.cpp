// Device-code registration and kernel launches: a launch runs the CPU body registered for the kernel.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cuda_emu/device.h"
#include "cuda_emu/grid_launch.h"
#include "emu_state.h"

namespace cuda_emu {
namespace {

struct LaunchConfig {
  dim3 grid;
  dim3 block;
  std::size_t sharedMem;
  cudaStream_t stream;
};

struct Kernels {
  std::mutex mutex;
  std::map<const void*, std::string> names;  // host stub -> device name, from the module registration
  std::map<const void*, KernelBody> bodies;
  std::map<std::string, KernelBody> byName;  // forms given by name, bound when their kernel is first launched
  LaunchObserver observer;
};

// Built on first use: modules register at load time, before the test's own static objects exist.
Kernels& kernels() {
  static Kernels* instance = new Kernels;
  return *instance;
}

thread_local std::vector<LaunchConfig> pendingLaunches;
// The device name of the kernel whose body runs on this thread.
thread_local std::string runningKernel;

// Device blocks up to this size are searched for addresses when an argument points into them.
constexpr std::size_t kSearchedBlockBytes = 4096;

[[noreturn]] void illegalAddress(std::size_t argument, int owner) {
  std::fprintf(stderr,
               "cuda_emu: illegal address: kernel %s launched on device %d reaches memory of device %d "
               "through argument %zu\n",
               runningKernel.empty() ? "(unnamed)" : runningKernel.c_str(), cudaEmuCurrentDevice(), owner, argument);
  std::fflush(stderr);
  std::abort();
}

// Checks the address in `word`; inside a small block of the current device, also the words it holds.
void checkAddress(const void* word, int current, std::size_t argument, bool searchBlock) {
  const char* start = nullptr;
  std::size_t bytes = 0;
  BlockInfo block{};
  if (!blockAt(word, &start, &bytes, &block)) return;
  if (block.device >= 0 && block.device != current) illegalAddress(argument, block.device);
  if (!searchBlock || bytes > kSearchedBlockBytes) return;
  for (std::size_t offset = 0; offset + sizeof(void*) <= bytes; offset += sizeof(void*)) {
    const void* inner = nullptr;
    std::memcpy(&inner, start + offset, sizeof inner);
    checkAddress(inner, current, argument, false);
  }
}

// The plain function name of an Itanium-mangled name: _Z<len><name>... or _ZN...<len><name>E... are
// reduced to the last name component; any other text is returned unchanged.
std::string plainName(const std::string& mangled) {
  if (mangled.compare(0, 2, "_Z") != 0) return mangled;
  std::size_t pos = 2;
  const bool nested = pos < mangled.size() && mangled[pos] == 'N';
  if (nested) ++pos;
  std::string last;
  while (pos < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[pos]))) {
    std::size_t len = 0;
    while (pos < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[pos])))
      len = len * 10 + static_cast<std::size_t>(mangled[pos++] - '0');
    if (len > mangled.size() - pos) return mangled;
    last = mangled.substr(pos, len);
    pos += len;
    if (!nested) break;
  }
  return last.empty() ? mangled : last;
}

// The body of a kernel: registered by address, or given by its name (mangled or plain), which binds it.
// Called with the mutex held.
const KernelBody* bodyOf(Kernels& k, const void* kernel) {
  auto it = k.bodies.find(kernel);
  if (it != k.bodies.end()) return &it->second;
  const auto name = k.names.find(kernel);
  if (name == k.names.end()) return nullptr;
  auto form = k.byName.find(name->second);
  if (form == k.byName.end()) form = k.byName.find(plainName(name->second));
  if (form == k.byName.end()) return nullptr;
  return &(k.bodies[kernel] = form->second);
}

cudaError_t launch(const void* kernel, dim3 grid, dim3 block, void** args) {
  if (cudaError_t err = requireDevice()) return record(err);
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0 ||
      static_cast<unsigned long long>(block.x) * block.y * block.z > 1024)
    return record(cudaErrorInvalidConfiguration);
  KernelBody body;
  LaunchObserver observer;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(kernels().mutex);
    const KernelBody* found = bodyOf(kernels(), kernel);
    if (found == nullptr) return record(cudaErrorInvalidDeviceFunction);
    body = *found;
    observer = kernels().observer;
    const auto named = kernels().names.find(kernel);
    if (named != kernels().names.end()) name = named->second;
  }
  if (observer) observer(name, grid, block);
  runningKernel = std::move(name);
  body(grid, block, args);
  runningKernel.clear();
  return cudaSuccess;
}

}  // namespace

void checkKernelArguments(void** args, const std::size_t* sizes, std::size_t count) {
  const int current = cudaEmuCurrentDevice();
  for (std::size_t i = 0; i < count; ++i) {
    const char* argument = static_cast<const char*>(args[i]);
    for (std::size_t offset = 0; offset + sizeof(void*) <= sizes[i]; offset += sizeof(void*)) {
      const void* word = nullptr;
      std::memcpy(&word, argument + offset, sizeof word);
      checkAddress(word, current, i, true);
    }
  }
}

void registerKernel(const void* kernel, KernelBody body) {
  std::lock_guard<std::mutex> lock(kernels().mutex);
  kernels().bodies[kernel] = std::move(body);
}

void setLaunchObserver(LaunchObserver observer) {
  std::lock_guard<std::mutex> lock(kernels().mutex);
  kernels().observer = std::move(observer);
}

bool registerKernelByName(const std::string& name, KernelBody body) {
  std::lock_guard<std::mutex> lock(kernels().mutex);
  kernels().byName[name] = body;
  bool found = false;
  for (const auto& entry : kernels().names) {
    if (entry.second == name || plainName(entry.second) == name) {
      kernels().bodies[entry.first] = body;
      found = true;
    }
  }
  return found;
}

}  // namespace cuda_emu

extern "C" {

void** __cudaRegisterFatBinary(void*) {
  static void* handle = nullptr;
  return &handle;
}

void __cudaRegisterFatBinaryEnd(void**) {}

void __cudaUnregisterFatBinary(void**) {}

char __cudaInitModule(void**) { return 1; }

void __cudaRegisterFunction(void**, const char* hostFun, char*, const char* deviceName, int, uint3*, uint3*, dim3*,
                            dim3*, int*) {
  std::lock_guard<std::mutex> lock(cuda_emu::kernels().mutex);
  cuda_emu::kernels().names[hostFun] = deviceName;
}

void __cudaRegisterVar(void**, char*, char*, const char*, int, size_t, int, int) {}

void __cudaRegisterManagedVar(void**, void**, char*, const char*, int, size_t, int, int) {}

unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, cudaStream_t stream) {
  cuda_emu::pendingLaunches.push_back({gridDim, blockDim, sharedMem, stream});
  return 0;
}

cudaError_t __cudaPopCallConfiguration(dim3* gridDim, dim3* blockDim, size_t* sharedMem, void* stream) {
  if (cuda_emu::pendingLaunches.empty()) return cuda_emu::record(cudaErrorMissingConfiguration);
  const cuda_emu::LaunchConfig config = cuda_emu::pendingLaunches.back();
  cuda_emu::pendingLaunches.pop_back();
  *gridDim = config.grid;
  *blockDim = config.block;
  *sharedMem = config.sharedMem;
  *static_cast<cudaStream_t*>(stream) = config.stream;
  return cudaSuccess;
}

// The kernel handle of the emulated run time is the kernel's host-side address.
cudaError_t __cudaGetKernel(cudaKernel_t* kernel, const void* hostFun) {
  *kernel = reinterpret_cast<cudaKernel_t>(const_cast<void*>(hostFun));
  return cudaSuccess;
}

cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void** args, size_t, cudaStream_t) {
  return cuda_emu::launch(reinterpret_cast<const void*>(kernel), gridDim, blockDim, args);
}

cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, size_t, cudaStream_t) {
  return cuda_emu::launch(func, gridDim, blockDim, args);
}

}  // extern "C"
