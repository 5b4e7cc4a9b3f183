/*
 * Covers a pool of GPU blocks on an emulated CUDA device. getFreeBuff claims a free block, sizes
 * its memory for the frame and waits while none is free. A block comes back when its consumer sets
 * free, or when the last holder of that claim is dropped. The memory stays with the block between
 * claims and goes with the pool. Tests that switch the thread's current device set it back to 0,
 * which other tests here expect.
 */
#include "image/device_buffer.h"

#include "pool_frames.h"

#include "api/global_logger.h"
#include "cuda_emu/device.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace ZorvanNumbers;
using pool_test::bgr;
using pool_test::kGpu;

namespace {

TEST(DeviceBufferPool, EveryClaimGetsItsOwnBlockAndTheNextWaitsForARelease) {
  DeviceBufferManager pool(26, 0);
  std::vector<std::shared_ptr<DeviceBuffer>> held;
  std::set<DeviceBuffer*> distinct;
  for (int i = 0; i < 26; ++i) {
    held.push_back(pool.getFreeBuff(bgr(1920, 1080), kGpu));
    distinct.insert(held.back().get());
    // Three bytes a pixel: 1920 * 1080 * 3 = 6220800.
    EXPECT_EQ(held.back()->capacity, 6220800u);
    EXPECT_NE(held.back()->data, nullptr);
  }
  EXPECT_EQ(distinct.size(), 26u);
  auto waiting = std::async(std::launch::async, [&] { return pool.getFreeBuff(bgr(1920, 1080), kGpu); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held[7]->free = true;  // the consumer's release, whose notification the waiter may miss
  // Nothing calls notifyBufferFree here, so getFreeBuff has to look at the flags again by itself
  // within the 5 seconds.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get().get(), held[7].get());
}

TEST(DeviceBufferPool, LargerFramesResizeEveryBlockAtItsNextClaim) {
  DeviceBufferManager pool(2, 0);
  auto a = pool.getFreeBuff(bgr(1920, 1080), kGpu);
  a->free = true;
  pool.notifyBufferFree();
  auto b = pool.getFreeBuff(bgr(2560, 1440), kGpu);
  EXPECT_EQ(b.get(), a.get());
  // The same block has grown from 6220800 to 2560 * 1440 * 3 = 11059200 bytes, which is now the
  // size the pool aims for.
  EXPECT_EQ(b->capacity, 11059200u);
  auto c = pool.getFreeBuff(bgr(640, 480), kGpu);  // the second block, first sized now to the target
  EXPECT_NE(c.get(), b.get());
  // This frame needs just 640 * 480 * 3 = 921600 bytes, yet the block gets the size set by the
  // larger frame.
  EXPECT_EQ(c->capacity, 11059200u);
  EXPECT_EQ(c->size, 11059200u);
}

TEST(DeviceBufferPool, RefusesOtherTargetDevicesAndReturnsTheBlock) {
  struct Sink : ILoggingObject {
    void log(std::int32_t level, const std::string& message) override { lines.emplace_back(level, message); }
    std::vector<std::pair<std::int32_t, std::string>> lines;
  } sink;
  GlobalLogger::setLogSink(&sink);
  DeviceBufferManager pool(1, 0);
  try {
    pool.getFreeBuff(bgr(16, 16), 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "getFreeBuff error targetDevice:0");
  }
  // The sink is a local object, so the logger has to let go of it before the test ends.
  GlobalLogger::setLogSink(nullptr);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], std::make_pair(0, std::string("getFreeBuff error targetDevice:0")));
  EXPECT_TRUE(pool.buffers[0]->free);
  // The pool has one block, so this claim could not be met had the refusal kept it.
  EXPECT_NE(pool.getFreeBuff(bgr(16, 16), kGpu), nullptr);
}

// A result dropped unread (its owner gone) gives its block back; a released and reclaimed block is
// not freed by the old holder.
TEST(DeviceBufferPool, DroppedHoldersReturnTheirBlockOnlyForTheirOwnClaim) {
  DeviceBufferManager pool(1, 0);
  auto first = pool.getFreeBuff(bgr(8, 8), kGpu);
  first.reset();
  EXPECT_TRUE(pool.buffers[0]->free);
  auto second = pool.getFreeBuff(bgr(8, 8), kGpu);
  // stale shares the claim of second, while third below is a new claim of the same block. Dropping
  // the two old holders must leave free at false, or the block could be handed out while third
  // still uses it.
  auto stale = second;
  second->free = true;  // consumer's release
  auto third = pool.getFreeBuff(bgr(8, 8), kGpu);
  second.reset();
  stale.reset();
  EXPECT_FALSE(pool.buffers[0]->free);
  third.reset();
  EXPECT_TRUE(pool.buffers[0]->free);
}

TEST(DeviceBufferPool, ChannelsFollowTheColour) {
  DeviceBuffer block;
  const std::pair<FrameColor, int> cases[] = {
      {FrameColor::GRAY, 1}, {FrameColor::BGR, 3}, {FrameColor::BGRA, 4}, {FrameColor::YUV420, 0}};
  for (const auto& c : cases) {
    block.color = c.first;
    EXPECT_EQ(block.channels(), c.second);
  }
}

TEST(DeviceBufferPool, BlocksFreeTheirMemoryWithThePool) {
  const std::size_t before = cuda_emu::liveDeviceBlocks();
  {
    DeviceBufferManager pool(3, 0);
    pool.getFreeBuff(bgr(8, 8), kGpu);
    // One more, not three: memory is allocated when a block is claimed. The holder is gone
    // already, but the block keeps its memory.
    EXPECT_EQ(cuda_emu::liveDeviceBlocks(), before + 1);
  }
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), before);
}

// A pool of device 1 claimed and freed from threads whose current device is 0: its blocks live on
// device 1, and the threads keep their own device.
TEST(DeviceBufferPool, BlocksLiveOnThePoolsDeviceWhicheverThreadClaimsOrFreesThem) {
  const std::size_t before = cuda_emu::liveDeviceBlocks();
  auto pool = std::make_unique<DeviceBufferManager>(2, 1);
  std::shared_ptr<DeviceBuffer> block = pool->getFreeBuff(bgr(4, 2), kGpu);
  int current = -1;
  ASSERT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
  const std::vector<unsigned char> pixels(24, 7);
  EXPECT_EQ(cudaMemcpy(block->data, pixels.data(), pixels.size(), cudaMemcpyHostToDevice), cudaErrorInvalidDevice)
      << "the block is not device 0's";
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(block->data, pixels.data(), pixels.size(), cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  // The refused copy above left its error in the CUDA runtime; reading it clears it, so later
  // checks do not meet it.
  cudaGetLastError();
  block.reset();
  pool.reset();
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), before);
}

// A block whose device has gone by the time it is destroyed: the failed free is logged at level 0 instead of
// ending the process, and the destroying thread keeps its device.
TEST(DeviceBufferPool, AFailedFreeOfABlockIsLoggedNotFatal) {
  support::LogRecorder log;
  auto pool = std::make_unique<DeviceBufferManager>(1, 1);
  // The holder is dropped at the end of this line, which ends the claim but keeps the memory. The
  // raw address is saved to free it below.
  void* const memory = pool->getFreeBuff(bgr(4, 2), kGpu)->data;
  {
    const cuda_emu::ScopedDevice deviceZeroOnly(1);
    pool.reset();
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, LogLevel::Error);
  EXPECT_EQ(log.lines[0].second.rfind("Cuda failure: ", 0), 0u) << log.lines[0].second;
  EXPECT_NE(log.lines[0].second.find("device 1"), std::string::npos) << log.lines[0].second;
  int current = -1;
  ASSERT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  // Device 1 can be used again, and a successful free shows that the failed one released nothing.
  EXPECT_EQ(cudaFree(memory), cudaSuccess) << "the block's memory is still there";
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

}  // namespace
