// State shared by the emulated run-time calls: the thread's last error and the allocated blocks.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>

namespace cuda_emu {

enum class BlockKind { Device, Pinned };

// A live block: its kind and, for device memory, the device it was allocated on (-1 for pinned memory,
// which every device reaches).
struct BlockInfo {
  BlockKind kind;
  int device;
};

// Records err as the thread's last error when it is one, and returns it.
cudaError_t record(cudaError_t err);
// The error of a call that needs a device: cudaErrorNoDevice without one, success otherwise.
cudaError_t requireDevice();

// A block of the calling thread's current device (device memory) or of none (pinned memory).
void* allocateBlock(std::size_t bytes, BlockKind kind);
// Success, cudaErrorInvalidValue when ptr is not the start of a live block of that kind, or the error of
// foreignMemory when the block belongs to a device other than the current one (the block stays).
cudaError_t freeBlock(void* ptr, BlockKind kind, const char* call);
// The live block holding [ptr, ptr + bytes); false when no block holds the whole range.
bool blockHolding(const void* ptr, std::size_t bytes, BlockInfo* info);
// The live block that holds the byte at ptr: its start and size; false when none does.
bool blockAt(const void* ptr, const char** start, std::size_t* bytes, BlockInfo* info);
// A call that reaches memory of device `owner` while another device is current: says so on the standard
// error stream and returns cudaErrorInvalidDevice.
cudaError_t foreignMemory(const char* call, int owner);

}  // namespace cuda_emu
