/*
 * Lends out device blocks from a fixed set and takes them back. A request first raises the shared
 * target size, then claims a block by flipping its `free` flag, and reallocates that block only if
 * its capacity differs from the target. Blocks therefore grow one at a time, while their claimant
 * alone holds them.
 */
#include "image/device_buffer.h"

#include "api/global_logger.h"
#include "image/cuda_check.h"
#include "image/cuda_device_scope.h"

#include <chrono>

namespace ZorvanNumbers {

DeviceBuffer::~DeviceBuffer() { freeDeviceMemory(data, device); }

std::int32_t DeviceBuffer::channels() const {
  switch (color) {
    case FrameColor::GRAY:
      return 1;
    case FrameColor::BGR:
      return 3;
    case FrameColor::BGRA:
      return 4;
    default:
      return 0;
  }
}

DeviceBufferManager::DeviceBufferManager(std::uint64_t count, std::int32_t device) : device_(device) {
  for (std::uint64_t i = 0; i < count; ++i) buffers.push_back(std::make_shared<DeviceBuffer>());
}

std::shared_ptr<DeviceBuffer> DeviceBufferManager::claimFree() {
  std::lock_guard<std::mutex> lock(shared_->claimMutex);
  for (const auto& block : buffers) {
    bool expected = true;
    if (!block->free.compare_exchange_strong(expected, false)) continue;
    // The number tells a late release from a current one: if claim 5 was given back and the block
    // is now out as claim 6, dropping the last pointer of claim 5 changes nothing.
    const std::uint64_t claim = ++block->claim;
    // The handed-out pointer keeps the block alive; when its last copy goes while this claim still
    // holds the block, the block returns to the pool.
    std::shared_ptr<Shared> shared = shared_;
    // Capturing `shared` keeps the mutex and the condition variable alive for pointers that
    // outlast the manager.
    return std::shared_ptr<DeviceBuffer>(block.get(), [block, shared, claim](DeviceBuffer*) {
      {
        std::lock_guard<std::mutex> relock(shared->claimMutex);
        if (block->claim != claim || block->free) return;
        block->free = true;
      }
      shared->bufferFreed.notify_one();
    });
  }
  return nullptr;
}

std::shared_ptr<DeviceBuffer> DeviceBufferManager::getFreeBuff(const Frame& frame, std::int32_t targetDevice) {
  const std::uint64_t needed = frame.dataSize();
  std::uint64_t target = bufferSize.load();
  // A failed exchange reloads `target`, so the loop ends once this or another thread has stored a
  // value of at least `needed`; the size never shrinks here.
  while (target < needed && !bufferSize.compare_exchange_weak(target, needed)) {}
  for (;;) {
    std::shared_ptr<DeviceBuffer> block = claimFree();
    if (block) {
      const std::uint64_t size = bufferSize.load();
      if (block->capacity != size) {
        if (size == 0) {
          block->free = true;
          logAndThrow("target size in zero");
        }
        if (targetDevice != static_cast<std::int32_t>(FrameDevice::GPU)) {
          block->free = true;
          logAndThrow("getFreeBuff error targetDevice:" + std::to_string(targetDevice));
        }
        const CudaDeviceScope onDevice(device_);
        if (block->data != nullptr) cudaCheck(cudaFree(block->data));
        block->data = nullptr;
        block->device = device_;
        cudaCheck(cudaMalloc(&block->data, size));
        block->size = block->capacity = size;
      }
      block->free = false;
      return block;
    }
    std::unique_lock<std::mutex> wait(shared_->waitMutex);
    // A wake-up sent between the failed claim and this wait is lost, so the time limit is what
    // guarantees another try.
    shared_->bufferFreed.wait_for(wait, std::chrono::milliseconds(10));
  }
}

void DeviceBufferManager::notifyBufferFree() { shared_->bufferFreed.notify_one(); }

}  // namespace ZorvanNumbers
