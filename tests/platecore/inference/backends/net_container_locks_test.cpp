/*
 * Checks how the container uses its two mutexes, by holding them in the test thread while load or
 * forward runs in another. Load must finish with both held, and forward must wait for forwardMutex
 * but not for mutex. The last test then lets four threads share one container and compares their
 * outputs with those of serial passes.
 */
#include "inference/net_container.h"

#include "backend_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace ZorvanNumbers;
using namespace std::chrono_literals;

TEST(NetContainerLocks, LoadTakesNeitherLock) {
  support::NetworksDir dir;
  dir.copy("type");
  NetContainer<std::string> net;
  std::unique_lock<std::mutex> outer(net.mutex), inner(net.forwardMutex);
  auto loading = std::async(std::launch::async, [&] {
    net.load(support::params(dir.str(), "type", {"18"}, {1}, NNPreferredBackend::SYNET), {});
  });
  ASSERT_EQ(loading.wait_for(60s), std::future_status::ready);
  loading.get();
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::SYNET);
}

TEST(NetContainerLocks, ForwardHoldsTheForwardLockOnly) {
  support::NetworksDir dir;
  dir.copy("type");
  NetContainer<std::string> net;
  net.load(support::params(dir.str(), "type", {"18"}, {1}, NNPreferredBackend::SYNET), {});
  const cv::Mat blob = support::randomBlob({1, 1, 32, 128});
  auto run = [&] {
    std::vector<cv::Mat> outputs;
    net.forward(blob, outputs);
    return outputs.size();
  };

  {
    // Another user's outer lock does not stop a forward pass.
    std::lock_guard<std::mutex> outer(net.mutex);
    auto pass = std::async(std::launch::async, run);
    ASSERT_EQ(pass.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(pass.get(), 1u);
  }
  {
    // A held forward lock does.
    std::unique_lock<std::mutex> inner(net.forwardMutex);
    auto pass = std::async(std::launch::async, run);
    // The timeout is the expected result here: the pass is still waiting for the lock after 200
    // ms. The lock must be released before the next wait, or the pass could not finish.
    EXPECT_EQ(pass.wait_for(200ms), std::future_status::timeout);
    inner.unlock();
    ASSERT_EQ(pass.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(pass.get(), 1u);
  }
}

TEST(NetContainerLocks, ConcurrentForwardPassesUnderTheLockGiveSerialResults) {
  support::NetworksDir dir;
  dir.copy("type");
  NetContainer<std::string> net;
  net.load(support::params(dir.str(), "type", {"18"}, {1, 2, 3, 4, 6}, NNPreferredBackend::SYNET), {});
  std::vector<cv::Mat> blobs, expected;
  for (int i = 0; i < 4; ++i) {
    // Batches of 2, 3, 4 and 5 images, each with its own seed, so an output handed to the wrong
    // caller shows. Five is not among the batch sizes given to load, yet must work too.
    blobs.push_back(support::randomBlob({i + 2, 1, 32, 128}, i));
    std::vector<cv::Mat> outputs;
    net.forward(blobs.back(), outputs);
    expected.push_back(outputs[0]);
  }
  std::vector<std::future<cv::Mat>> passes;
  passes.reserve(4);
  for (int i = 0; i < 4; ++i)
    passes.push_back(std::async(std::launch::async, [&, i] {
      cv::Mat last;
      for (int k = 0; k < 5; ++k) {
        std::vector<cv::Mat> outputs;
        net.forward(blobs[static_cast<std::size_t>(i)], outputs);
        last = outputs[0];
      }
      return last;
    }));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(support::maxDifference(passes[static_cast<std::size_t>(i)].get(), expected[static_cast<std::size_t>(i)]),
              0.0);
}
