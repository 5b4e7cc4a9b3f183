/*
 * Lets eight threads log through one sink at once and checks that calls do not overlap and no
 * message is lost. Every thread sends its own text on a fixed mix of levels, so the count for each
 * text and level is known beforehand. The totals are read after the joins, when no other thread
 * touches the sink.
 */
#include "api/global_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ZorvanNumbers;

namespace {

// Counts overlapping calls; its own state is deliberately unguarded, so only the bridge's lock keeps
// it consistent (the sanitiser builds would flag a race).
class OverlapSink : public ILoggingObject {
 public:
  void log(std::int32_t level, const std::string& message) override {
    // A nonzero earlier value means another call is still between this line and the fetch_sub
    // below.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    counts[message + "#" + std::to_string(level)] += 1;
    // Yielding while inside invites other threads in, so a missing lock is more likely to show.
    std::this_thread::yield();
    inside.fetch_sub(1);
  }
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::map<std::string, int> counts;
};

}  // namespace

TEST(GlobalLoggerThreads, ConcurrentCallersReachTheSinkOneAtATime) {
  OverlapSink sink;
  GlobalLogger::setLogSink(&sink);
  constexpr int kThreads = 8;
  constexpr int kMessages = 500;
  std::atomic<int> thrown{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t, &thrown] {
      for (int i = 0; i < kMessages; ++i) {
        const std::string text = "thread " + std::to_string(t);
        if (i % 10 == 0) {
          try {
            logAndThrow(text);
          } catch (const std::runtime_error& e) {
            if (text == e.what()) thrown.fetch_add(1);
          }
        } else {
          // Odd i gives level 2 and even i level 1. Multiples of 10 are even, so the thrown
          // messages come out of level 1: of 500 per thread, 50 have level 0, 200 level 1 and 250
          // level 2.
          GlobalLogger::logMessage(1 + i % 2, text);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  GlobalLogger::setLogSink(nullptr);

  EXPECT_EQ(sink.overlaps.load(), 0);
  EXPECT_EQ(thrown.load(), kThreads * kMessages / 10);
  for (int t = 0; t < kThreads; ++t) {
    const std::string text = "thread " + std::to_string(t);
    EXPECT_EQ(sink.counts[text + "#0"], kMessages / 10) << text;
    EXPECT_EQ(sink.counts[text + "#1"], kMessages / 2 - kMessages / 10) << text;
    EXPECT_EQ(sink.counts[text + "#2"], kMessages / 2) << text;
  }
}
