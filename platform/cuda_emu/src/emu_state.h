// State shared by the emulated run-time calls: the thread's last error and the allocated blocks.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>

namespace cuda_emu {

enum class BlockKind { Device, Pinned };

// Records err as the thread's last error when it is one, and returns it.
cudaError_t record(cudaError_t err);
// The error of a call that needs a device: cudaErrorNoDevice without one, success otherwise.
cudaError_t requireDevice();

void* allocateBlock(std::size_t bytes, BlockKind kind);
// False when ptr is not the start of a live block of that kind.
bool freeBlock(void* ptr, BlockKind kind);
// The kind of the live block holding [ptr, ptr + bytes); false when no block holds the whole range.
bool blockHolding(const void* ptr, std::size_t bytes, BlockKind* kind);

}  // namespace cuda_emu
