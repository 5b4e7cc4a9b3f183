// Where the worker finds NVML, and what it does when it cannot.

#include <gtest/gtest.h>

#include "worker_fixture.h"

namespace cacheforge_test {
namespace {

// The whole output of a run that found the fake NVML and no device in it; the tests below take it
// as proof that the library was loaded.
const std::string kNoDevices = kVersions + "No Nvidia devices has been detected!!!\n";

TEST_F(WorkerRun, WithoutNvmlAndWithoutProgramFilesNothingButTheFailureIsShown) {
  fs::create_directories(dir_ / "empty");
  // An empty directory as the library path keeps the fake NVML out of the loader's reach.
  environment_["LD_LIBRARY_PATH"] = (dir_ / "empty").string();
  const ProgramRun result = run("");
  EXPECT_EQ(result.out, "runtime_error: Unable to establish communication with GPUs.\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(calls().empty());
}

TEST_F(WorkerRun, ProgramFilesIsTheSecondPlaceToLook) {
  fs::create_directories(dir_ / "empty");
  environment_["LD_LIBRARY_PATH"] = (dir_ / "empty").string();
  const fs::path programFiles = dir_ / "Program Files";
  fs::create_directories(programFiles);
  environment_["PROGRAMFILES"] = programFiles.string();

  // PROGRAMFILES is set but holds no library yet. The extra first line, absent in the test above,
  // shows that this second place was tried.
  ProgramRun result = run("");
  EXPECT_EQ(result.out, "Unable to find nvml library.\nruntime_error: Unable to establish communication with GPUs.\n");
  EXPECT_EQ(result.exitCode, 1);

  const fs::path nvsmi = programFiles / "NVIDIA Corporation" / "NVSMI";
  fs::create_directories(nvsmi);
  // The library path still points to the empty directory, so the success that follows comes from
  // this copy.
  fs::copy_file(fs::path(FAKE_NVML_DIR) / "libnvidia-ml.so.1", nvsmi / "libnvidia-ml.so.1");
  result = run("");
  EXPECT_EQ(result.out, kNoDevices);
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(WorkerRun, TheSystemSearchComesFirst) {
  // A fallback to this missing directory would not give the plain output expected below.
  environment_["PROGRAMFILES"] = (dir_ / "nowhere").string();
  const ProgramRun result = run("");
  EXPECT_EQ(result.out, kNoDevices);
}

TEST_F(WorkerRun, ALibraryWithoutTheMemoryCallIsNeverInitialised) {
  environment_["LD_LIBRARY_PATH"] = std::string(FAKE_NVML_NO_MEMORY_DIR);
  const ProgramRun result = run("");
  // Only the start is compared, because the rest of the message comes from Boost and the system.
  EXPECT_EQ(result.out.rfind("runtime_error: boost::dll::shared_library::get() failed", 0), 0u) << result.out;
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ(result.exitCode, 1);
  // An empty call log shows that the functions are looked up before nvmlInit_v2 is called.
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace cacheforge_test
