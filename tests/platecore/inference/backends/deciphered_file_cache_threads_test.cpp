/*
 * Eight threads read one enciphered file at the same time and keep every pointer they get, 160 in
 * all. After the joins each pointer must equal the first, so racing readers end with one shared
 * copy.
 */
#include "inference/deciphered_file_cache.h"

#include "backend_test_support.h"
#include "inference/network_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZorvanNumbers;
using support::NetworksDir;

// Replicas loading side by side end up with one copy of the bytes, whoever deciphered first.
TEST(DecipheredFileCache, ReadersOnManyThreadsShareOneCopy) {
  NetworksDir dir;
  dir.writeEnciphered("onnx/plain.onnx", std::string(4096, 'p'));
  constexpr int kThreads = 8;
  std::vector<std::vector<std::shared_ptr<const std::string>>> got(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own element of got, which is sized before the threads
      // start, so no lock is needed.
      for (int i = 0; i < 20; ++i) got[t].push_back(readNetworkFile(dir.str(), "onnx/plain.onnx"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& reads : got) {
    for (const auto& bytes : reads) EXPECT_EQ(bytes, got[0][0]);
  }
  EXPECT_EQ(*got[0][0], std::string(4096, 'p'));
}
