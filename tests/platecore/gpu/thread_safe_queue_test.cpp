/*
 * Pins how a bounded queue blocks: a full one holds push back, an empty one holds pop back up to a
 * limit in milliseconds, and values leave in the order they entered.
 */
#include "gpu/thread_safe_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ZorvanNumbers {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ThreadSafeQueue, FullQueueBlocksPushUntilPopAndTryPushGivesUp) {
  ThreadSafeQueue<int> queue(2);
  queue.push(1);
  queue.push(2);
  EXPECT_FALSE(queue.tryPush(3, 0));
  EXPECT_FALSE(queue.tryPush(3, 20));

  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    queue.push(3);
    pushed = true;
  });
  // Gives the producer time to reach its push. The join has to follow the pop, since the pop makes
  // the room that push waits for.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(pushed.load());
  int value = 0;
  ASSERT_TRUE(queue.pop(value, 0));
  EXPECT_EQ(value, 1);
  producer.join();
  EXPECT_TRUE(pushed.load());
  ASSERT_TRUE(queue.pop(value, 0));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(queue.pop(value, 0));
  EXPECT_EQ(value, 3);
}

TEST(ThreadSafeQueue, PopOfAnEmptyQueueWaitsAtMostItsTimeout) {
  ThreadSafeQueue<int> queue(1);
  int value = 0;
  EXPECT_FALSE(queue.pop(value, 0));
  const auto begin = Clock::now();
  EXPECT_FALSE(queue.pop(value, 100));
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(90));
}

TEST(ThreadSafeQueue, EachProducersItemsKeepTheirOrder) {
  ThreadSafeQueue<int> queue(3);
  constexpr int kPerProducer = 200;
  std::vector<std::thread> producers;
  producers.reserve(3);
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&, p] {
      // The value carries its sender and sequence number: 2005 is item 5 of producer 2. With room
      // for 3 of the 600 items, producers have to wait for the consumer.
      for (int i = 0; i < kPerProducer; ++i) queue.push(p * 1000 + i);
    });
  }
  std::vector<int> next(3, 0);
  for (int received = 0; received < 3 * kPerProducer; ++received) {
    int value = 0;
    ASSERT_TRUE(queue.pop(value, 1000));
    const int producer = value / 1000;
    EXPECT_EQ(value % 1000, next[producer]++);
  }
  for (std::thread& t : producers) t.join();
}

}  // namespace
}  // namespace ZorvanNumbers
