/*
 * Exercises a bounded blocking queue with real threads: a push waits while the queue is full, a
 * pop waits while it is empty, and stop() wakes both and makes them return false. The cases go
 * from order with one producer and one consumer, through blocking and stopping, to several threads
 * on each side. stop() also discards what is queued, so a test that needs the elements must take
 * them first.
 */
#include "plates/consumer_producer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include "support/eventually.h"

using namespace ZorvanNumbers;
using namespace std::chrono_literals;
using support::eventually;

namespace {}  // namespace

TEST(ConsumerProducerQueue, KeepsOrderAcrossThreads) {
  ConsumerProducerQueue<int> queue(4);
  constexpr int kCount = 2000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(queue.push(i));
  });
  std::vector<int> received;
  for (int i = 0; i < kCount; ++i) {
    int value = -1;
    ASSERT_TRUE(queue.pop(value));
    received.push_back(value);
    // The producer is still running here, so the bound is checked under contention.
    EXPECT_LE(queue.size(), 4);
  }
  producer.join();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
}

TEST(ConsumerProducerQueue, PushBlocksWhileFullUntilAPop) {
  ConsumerProducerQueue<int> queue(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(queue.push(i));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    EXPECT_TRUE(queue.push(4));
    pushed = true;
  });
  // Gives the producer time to reach its blocked push; the flag must still be false afterwards.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed);
  int value = -1;
  ASSERT_TRUE(queue.pop(value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(eventually([&] { return pushed.load(); }));
  producer.join();
  // Four pushed, one popped and the released fifth make 4 again.
  EXPECT_EQ(queue.size(), 4);
}

TEST(ConsumerProducerQueue, StopReleasesBlockedProducersAndConsumers) {
  ConsumerProducerQueue<int> full(1);
  ASSERT_TRUE(full.push(1));
  ConsumerProducerQueue<int> empty(1);
  std::atomic<int> refused{0};
  std::thread producer([&] {
    if (!full.push(2)) ++refused;
  });
  std::thread consumer([&] {
    int value = 0;
    if (!empty.pop(value)) ++refused;
  });
  std::this_thread::sleep_for(20ms);
  full.stop();
  empty.stop();
  producer.join();
  consumer.join();
  EXPECT_EQ(refused, 2);
}

TEST(ConsumerProducerQueue, AStoppedQueueRefusesEverythingAndDropsItsElements) {
  auto queue = std::make_shared<ConsumerProducerQueue<std::shared_ptr<int>>>(4);
  auto element = std::make_shared<int>(5);
  ASSERT_TRUE(queue->push(element));
  // One reference is held by the test and one by the queue, so the count shows when the queue lets
  // go.
  EXPECT_EQ(element.use_count(), 2);
  queue->stop();
  EXPECT_EQ(element.use_count(), 1);
  EXPECT_EQ(queue->size(), 0);
  std::shared_ptr<int> out;
  EXPECT_FALSE(queue->pop(out));
  EXPECT_FALSE(queue->push(element));
  EXPECT_EQ(element.use_count(), 1);
  // A second stop() must be harmless.
  queue->stop();
}

TEST(ConsumerProducerQueue, ManyProducersAndConsumersLoseNothing) {
  ConsumerProducerQueue<int> queue(4);
  constexpr int kPerProducer = 500;
  std::atomic<long> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  threads.reserve(6);
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&] {
      for (int i = 1; i <= kPerProducer; ++i) queue.push(i);
    });
  }
  for (int c = 0; c < 3; ++c) {
    threads.emplace_back([&] {
      int value = 0;
      // The consumers have no count to reach; they leave when stop() makes pop() return false.
      while (queue.pop(value)) {
        sum += value;
        ++taken;
      }
    });
  }
  // Stopping earlier would drop queued values, so all 1500 must be taken first.
  ASSERT_TRUE(eventually([&] { return taken.load() == 3 * kPerProducer; }));
  queue.stop();
  for (auto& t : threads) t.join();
  // 3 * 500 * 501 / 2 = 375750; a lost or doubled value would change it.
  EXPECT_EQ(sum, 3L * kPerProducer * (kPerProducer + 1) / 2);
}
