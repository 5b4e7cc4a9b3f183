// Device and page-locked host memory of the emulated device: host blocks in a registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "cuda_emu/device.h"
#include "emu_state.h"

namespace cuda_emu {
namespace {

// Backs device and page-locked memory with aligned heap blocks, listed in one mutex-guarded map
// from start address to size, kind and owning device. Allocating and freeing calls pass through
// allocate and release, which handle null and record errors, to allocateBlock and freeBlock, which
// change the map. Address queries use blockBefore to find the nearest start, then blockHolding or
// blockAt decides whether the address lies inside. A device block belongs to the device current on
// the allocating thread, and the same device must be current to free it.
constexpr std::size_t kAlignment = 256;
// Row pitches are rounded up to a multiple of this.
constexpr std::size_t kPitchAlignment = 512;

// The size is the one asked for, not the rounded one: for a request of 100 bytes, byte 100 counts
// as outside although 256 were allocated.
struct Block {
  std::size_t bytes;
  BlockInfo info;
};

// Built on first use: the library's device code registers itself before static objects of the test run.
struct Registry {
  std::mutex mutex;
  std::map<const char*, Block> blocks;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

void* allocateBlock(std::size_t bytes, BlockKind kind) {
  // Rounds up to whole multiples of 256, as aligned_alloc expects: 257 becomes 512. A request of 0
  // stays 0 and is raised to 256 below, so it still gets a unique address, registered with size 0.
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* ptr = std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded);
  if (ptr == nullptr) return nullptr;
  // Fresh device memory holds garbage on a real GPU; a fixed pattern makes reads of unset memory visible.
  std::memset(ptr, 0xA5, rounded == 0 ? kAlignment : rounded);
  const int device = kind == BlockKind::Device ? cudaEmuCurrentDevice() : -1;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.blocks[static_cast<const char*>(ptr)] = Block{bytes, BlockInfo{kind, device}};
  return ptr;
}

// The lookup needs the exact start address and the matching kind, so an interior pointer, a second
// free or cudaFree on pinned memory gives cudaErrorInvalidValue and changes nothing.
cudaError_t freeBlock(void* ptr, BlockKind kind, const char* call) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.blocks.find(static_cast<const char*>(ptr));
    if (it == r.blocks.end() || it->second.info.kind != kind) return cudaErrorInvalidValue;
    const int owner = it->second.info.device;
    if (owner >= 0 && owner != cudaEmuCurrentDevice()) return foreignMemory(call, owner);
    // The entry goes before the memory does. Were the memory freed first, another thread could
    // receive and register the same address, and this erase would drop its entry.
    r.blocks.erase(it);
  }
  std::free(ptr);
  return cudaSuccess;
}

// Does not record the error itself; that is left to the caller, as release does. It takes no
// registry lock, so freeBlock can call it while holding one.
cudaError_t foreignMemory(const char* call, int owner) {
  std::fprintf(stderr, "cuda_emu: %s reaches memory of device %d while device %d is current\n", call, owner,
               cudaEmuCurrentDevice());
  return cudaErrorInvalidDevice;
}

namespace {

// The registered block with the greatest start at or before ptr, copied out under the registry's lock;
// false when there is none. The caller decides whether ptr lies inside it.
bool blockBefore(const void* ptr, const char** start, std::size_t* bytes, BlockInfo* info) {
  const char* p = static_cast<const char*>(ptr);
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Gives the first start beyond ptr, so the entry before it is the candidate. If that is already
  // the first entry, every block starts after ptr.
  auto it = r.blocks.upper_bound(p);
  if (it == r.blocks.begin()) return false;
  --it;
  *start = it->first;
  *bytes = it->second.bytes;
  *info = it->second.info;
  return true;
}

}  // namespace

bool blockHolding(const void* ptr, std::size_t bytes, BlockInfo* info) {
  const char* start = nullptr;
  std::size_t size = 0;
  BlockInfo found{};
  if (!blockBefore(ptr, &start, &size, &found)) return false;
  const auto offset = static_cast<std::size_t>(static_cast<const char*>(ptr) - start);
  // Subtracting avoids an overflow in offset + bytes. In a block of 100, offset 60 holds 40 bytes
  // but not 41; an empty range at offset 100 still passes.
  if (offset > size || bytes > size - offset) return false;
  *info = found;
  return true;
}

bool blockAt(const void* ptr, const char** start, std::size_t* bytes, BlockInfo* info) {
  const char* foundStart = nullptr;
  std::size_t size = 0;
  BlockInfo found{};
  if (!blockBefore(ptr, &foundStart, &size, &found)) return false;
  // Unlike blockHolding, the end address is outside here, so a block of size 0 is never found.
  if (static_cast<std::size_t>(static_cast<const char*>(ptr) - foundStart) >= size) return false;
  *start = foundStart;
  *bytes = size;
  *info = found;
  return true;
}

static std::size_t liveBlocks(BlockKind kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::size_t n = 0;
  for (const auto& entry : r.blocks) n += entry.second.info.kind == kind ? 1 : 0;
  return n;
}

// Counts the blocks of all devices together, whichever is current.
std::size_t liveDeviceBlocks() { return liveBlocks(BlockKind::Device); }
std::size_t liveHostBlocks() { return liveBlocks(BlockKind::Pinned); }

// On failure the caller's pointer is set to null if the allocation itself failed, but is left
// untouched when there is no device.
static cudaError_t allocate(void** ptr, std::size_t bytes, BlockKind kind) {
  if (ptr == nullptr) return record(cudaErrorInvalidValue);
  if (cudaError_t err = requireDevice()) return record(err);
  *ptr = allocateBlock(bytes, kind);
  return record(*ptr == nullptr ? cudaErrorMemoryAllocation : cudaSuccess);
}

static cudaError_t release(void* ptr, BlockKind kind, const char* call) {
  // Freeing null succeeds without a lookup and needs no device.
  if (ptr == nullptr) return cudaSuccess;
  return record(freeBlock(ptr, kind, call));
}

}  // namespace cuda_emu

using cuda_emu::BlockKind;

extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size) { return cuda_emu::allocate(devPtr, size, BlockKind::Device); }

cudaError_t cudaFree(void* devPtr) { return cuda_emu::release(devPtr, BlockKind::Device, "cudaFree"); }

cudaError_t cudaMallocHost(void** ptr, size_t size) { return cuda_emu::allocate(ptr, size, BlockKind::Pinned); }

cudaError_t cudaHostAlloc(void** pHost, size_t size, unsigned int) {
  return cuda_emu::allocate(pHost, size, BlockKind::Pinned);
}

cudaError_t cudaFreeHost(void* ptr) { return cuda_emu::release(ptr, BlockKind::Pinned, "cudaFreeHost"); }

// Device and host share one address space here, so the answer is the pointer itself. Interior
// pointers are accepted as long as they lie in a pinned block.
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int) {
  cuda_emu::BlockInfo block{};
  if (pDevice == nullptr || !cuda_emu::blockHolding(pHost, 1, &block) || block.kind != BlockKind::Pinned)
    return cuda_emu::record(cudaErrorInvalidValue);
  *pDevice = pHost;
  return cudaSuccess;
}

cudaError_t cudaMallocPitch(void** devPtr, size_t* pitch, size_t width, size_t height) {
  if (pitch == nullptr) return cuda_emu::record(cudaErrorInvalidValue);
  *pitch = (width + cuda_emu::kPitchAlignment - 1) / cuda_emu::kPitchAlignment * cuda_emu::kPitchAlignment;
  // A width of 1920 gives a pitch of 2048, and with height 1080 a block of 2211840 bytes. The
  // pitch has been written even if this allocation fails.
  return cuda_emu::allocate(devPtr, *pitch * height, BlockKind::Device);
}

// Device memory says its device; page-locked memory the current one; any other address is unregistered
// host memory, as CUDA 11 answers it.
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr) {
  if (attributes == nullptr) return cuda_emu::record(cudaErrorInvalidValue);
  if (cudaError_t err = cuda_emu::requireDevice()) return cuda_emu::record(err);
  *attributes = cudaPointerAttributes{};
  const char* start = nullptr;
  std::size_t bytes = 0;
  cuda_emu::BlockInfo block{};
  void* address = const_cast<void*>(ptr);
  if (!cuda_emu::blockAt(ptr, &start, &bytes, &block)) {
    attributes->type = cudaMemoryTypeUnregistered;
    attributes->device = -2;
    attributes->hostPointer = address;
  } else if (block.kind == BlockKind::Pinned) {
    attributes->type = cudaMemoryTypeHost;
    attributes->device = cudaEmuCurrentDevice();
    attributes->devicePointer = address;
    attributes->hostPointer = address;
  } else {
    attributes->type = cudaMemoryTypeDevice;
    attributes->device = block.device;
    // Memory of another device still reports its owner, but gets no device pointer usable from the
    // current one.
    attributes->devicePointer = block.device == cudaEmuCurrentDevice() ? address : nullptr;
  }
  return cudaSuccess;
}

// The figures are fixed and do not follow allocations. Either pointer may be null to skip that
// value.
cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (cudaError_t err = cuda_emu::requireDevice()) return cuda_emu::record(err);
  if (free != nullptr) *free = size_t{6} << 30;
  if (total != nullptr) *total = size_t{8} << 30;
  return cudaSuccess;
}

}  // extern "C"
