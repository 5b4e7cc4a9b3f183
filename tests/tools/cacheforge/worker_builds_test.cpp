// Builds through the library's engine builders on the emulated CUDA device: the engine files they
// write, the verification files the worker writes beside them, and the plug-in's check of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine_cache/gpu_engine_cache.h"
#include "kit/test_networks.h"
#include "worker_fixture.h"

namespace cacheforge_test {
namespace {

std::vector<std::string> engineFiles(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == ".engine") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listedFiles(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& [name, digest] : LprZorvan::ReadVerificationFile(directory / "verificationFile.kqvf"))
    names.push_back(name);
  return names;
}

TEST_F(WorkerRun, BuildsWriteEngineFilesThatThePluginsCheckAccepts) {
  addDevice("Tesla T4", kEmulatedUuid);
  provideNetworks(kit::networksDir());
  const ProgramRun first = run("y\ny\n40\n-1\n0\n");
  ASSERT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.out.substr(first.out.size() - kCachingStarted.size()), kCachingStarted);
  EXPECT_EQ(calls().back(), "nvmlShutdown");

  for (const char* kind : {"lpr", "vehicle"}) {
    SCOPED_TRACE(kind);
    const fs::path directory = versionDir() / kind;
    EXPECT_FALSE(engineFiles(directory).empty());
    EXPECT_EQ(listedFiles(directory), engineFiles(directory));
    EXPECT_TRUE(LprZorvan::CacheDirectoryMatches(directory));
  }
  const std::string lprStamp = LprZorvan::FileSha1Hex(versionDir() / "lpr" / "verificationFile.kqvf");

  // A second run finds the caches intact and uses the engine files as they are.
  const ProgramRun second = run("y\nn\n40\n-1\n0\n");
  ASSERT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(LprZorvan::FileSha1Hex(versionDir() / "lpr" / "verificationFile.kqvf"), lprStamp);

  // The plug-in's check keeps what the worker stamped.
  ::setenv("GPU_CACHE_DIR", cacheRoot_.c_str(), 1);
  LprZorvan::VerifyGpuCache("lpr");
  LprZorvan::VerifyGpuCache("vehicle");
  ::unsetenv("GPU_CACHE_DIR");
  EXPECT_FALSE(engineFiles(versionDir() / "lpr").empty());
  EXPECT_FALSE(engineFiles(versionDir() / "vehicle").empty());
}

// Engine files that cannot be saved (here: a file size limit, which fails writes as a full disk does,
// its signal left to the worker) fail the run with a line that names them and the reason; nothing is
// stamped and no temporary file is left.
TEST_F(WorkerRun, EngineFilesThatCannotBeSavedFailTheRun) {
  addDevice("Tesla T4", kEmulatedUuid);
  provideNetworks(kit::networksDir());
  const ProgramRun result = run("y\ny\n40\n-1\n0\n", CACHEFORGE_WORKER_EMULATED, 4096);
  EXPECT_EQ(result.exitCode, 1);
  const std::size_t start = result.out.find(kCachingStarted);
  ASSERT_NE(start, std::string::npos) << result.out;
  const std::string gpu = "_Zorvan_Emulated_CUDA_Device_*.engine";
  const std::string why = " (files cannot be written there: File too large)";
  EXPECT_EQ(result.out.substr(start + kCachingStarted.size()),
            "runtime_error: Engine files missing in " + (versionDir() / "lpr").string() + ": four_points" + gpu +
                ", plate_detector" + gpu + ", ru_1line" + gpu + ", ru_2line" + gpu + ", type" + gpu + why +
                "; Engine files missing in " + (versionDir() / "vehicle").string() + ": car_detector" + gpu +
                ", four_points" + gpu + ", brand_model_points" + gpu + ", brand_model_crop" + gpu + ", headlights" +
                gpu + ", color_points" + gpu + ", color_crop" + gpu + why + "\n");
  EXPECT_FALSE(fs::exists(versionDir() / "lpr" / "verificationFile.kqvf"));
  EXPECT_FALSE(fs::exists(versionDir() / "vehicle" / "verificationFile.kqvf"));
  for (const char* kind : {"lpr", "vehicle"}) {
    if (!fs::exists(versionDir() / kind)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(versionDir() / kind))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// A model file that does not decipher fails the run with one line, whatever the cipher library throws.
TEST_F(WorkerRun, AnUndecipherableModelIsTheRunsFailureLine) {
  addDevice("Tesla T4", kEmulatedUuid);
  fs::create_directories(dir_ / "ZorvanSdk" / "ZorvanNetworks" / "onnx");
  std::ofstream((dir_ / "ZorvanSdk" / "ZorvanNetworks" / "onnx" / "four_points.onnx").string())
      << std::string(100, 'x');
  const ProgramRun result = run("y\nn\n40\n-1\n0\n");
  const std::size_t start = result.out.find(kCachingStarted);
  ASSERT_NE(start, std::string::npos) << result.out;
  const std::string failure = result.out.substr(start + kCachingStarted.size());
  EXPECT_EQ(failure.rfind("runtime_error: ", 0), 0u) << failure;
  EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << failure;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(fs::exists(cacheRoot_ / "zorvan"));
}

}  // namespace
}  // namespace cacheforge_test
