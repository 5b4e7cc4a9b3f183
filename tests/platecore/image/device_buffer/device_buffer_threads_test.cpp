/*
 * Six threads claim and release four blocks 300 times in all, with a counter per block that shows
 * when two threads hold the same one.
 */
#include "image/device_buffer.h"

#include "pool_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ZorvanNumbers;
using pool_test::bgr;
using pool_test::kGpu;

namespace {

TEST(DeviceBufferPool, ConcurrentClaimsNeverShareABlock) {
  DeviceBufferManager pool(4, 0);
  std::atomic<int> inUse[4] = {};
  std::atomic<bool> shared{false};
  std::vector<std::thread> threads;
  threads.reserve(6);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto block = pool.getFreeBuff(bgr(32 + t, 8), kGpu);
        int slot = 0;
        for (; slot < 4 && pool.buffers[static_cast<std::size_t>(slot)].get() != block.get(); ++slot) {}
        if (inUse[slot].fetch_add(1) != 0) shared = true;
        EXPECT_GE(block->capacity, static_cast<std::uint64_t>((32 + t) * 3 * 8));
        // Has to come before the release: once free is set another thread may claim the block, and
        // a count still at 1 would look like sharing.
        inUse[slot].fetch_sub(1);
        block->free = true;
        pool.notifyBufferFree();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shared);
}

}  // namespace
