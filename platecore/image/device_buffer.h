#pragma once

// The device buffer pool: a fixed number of reusable device blocks, all sized to the largest frame
// seen so far, handed out one per frame. A block goes back when its consumer sets `free` and calls
// notifyBufferFree, or when the last copy of the pointer that getFreeBuff handed out is released
// while the block is still claimed by it (a result dropped unread). Callers that find every block in
// use wait, polling every 10 ms.

#include "api/enums.h"
#include "api/frame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ZorvanNumbers {

struct DeviceBuffer {
  DeviceBuffer() = default;
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  ~DeviceBuffer();  // frees the device memory on its device; a failure is logged, not fatal

  // Channels of `color`: GRAY 1, BGR 3, BGRA 4, anything else 0.
  std::int32_t channels() const;

  void* data = nullptr;        // device memory (cudaMalloc); null until first sized
  std::uint64_t size = 0;      // bytes prepared for
  std::uint64_t capacity = 0;  // bytes allocated
  std::int32_t width = 0;      // of the frame held, written by the GPU processor
  std::int32_t height = 0;
  std::uint64_t step = 0;
  FrameColor color = FrameColor::GRAY;
  std::atomic<bool> free{true};  // in the pool and may be claimed
  std::uint64_t claim = 0;       // which claim holds the block; guarded by the pool
  std::int32_t device = 0;       // the CUDA device of `data`
};

class DeviceBufferManager {
 public:
  // `count` blocks, to be allocated on CUDA device `device`.
  DeviceBufferManager(std::uint64_t count, std::int32_t device);

  // Claims a free block of at least frame.dataSize() bytes, waiting while none is free. The block is
  // (re)allocated when its capacity differs from the pool's target size. Errors: "target size in
  // zero" (a block to resize with a target of 0), "getFreeBuff error targetDevice:<n>" (a block to
  // resize for a target device other than GPU), logged and thrown; CUDA failures end the process.
  std::shared_ptr<DeviceBuffer> getFreeBuff(const Frame& frame, std::int32_t targetDevice);

  // Wakes one caller waiting in getFreeBuff.
  void notifyBufferFree();

  std::vector<std::shared_ptr<DeviceBuffer>> buffers;
  std::atomic<std::uint64_t> bufferSize{0};  // the largest frame data size so far

 private:
  struct Shared {
    std::mutex claimMutex;  // claims and drop-releases of blocks
    std::mutex waitMutex;   // only for waiting on bufferFreed
    std::condition_variable bufferFreed;
  };

  std::shared_ptr<DeviceBuffer> claimFree();
  std::int32_t device_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace ZorvanNumbers
