#include "engine_cache/gpu_engine_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
using namespace LprZorvan;

namespace {

// Callers that race to create the same fresh cache levels (two processes starting at once): each one
// gets the directory, whichever of them made it.
TEST(CacheThreads, EveryCallerRacingToCreateTheDirectoryGetsIt) {
  const fs::path root = fs::temp_directory_path() / fs::unique_path("engine-cache-race-%%%%-%%%%");
  fs::create_directories(root);
  ::setenv("GPU_CACHE_DIR", root.string().c_str(), 1);
  const std::string expected = (root / "zorvan" / "2022.10.04" / "vehicle").string();
  const int kCallers = 16;
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(root / "zorvan");
    std::vector<std::string> answers(kCallers);
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&answers, i] { answers[static_cast<std::size_t>(i)] = GpuCacheDirectory("vehicle"); });
    for (std::thread& caller : callers) caller.join();
    for (const std::string& answer : answers) ASSERT_EQ(answer, expected) << "round " << round;
  }
  ::unsetenv("GPU_CACHE_DIR");
  fs::remove_all(root);
}

}  // namespace
