#include "inference/engine_cache.h"

#include "api/engine_cache_report.h"
#include "api/file_utils.h"
#include "cuda_emu/device.h"
#include "inference/enciphered_file.h"
#include "inference/tensorrt_backend.h"
#include "tensorrt_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZorvanNumbers;
using support::LogRecorder;
using support::NetworksDir;

namespace {

namespace fs = std::filesystem;

TEST(EngineCache, EngineNamesAndPaths) {
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(engineName("plate_detector", "NVIDIA GeForce  RTX 3080", "", 1),
            "plate_detector_NVIDIA_GeForce__RTX_3080_656037_1");
  EXPECT_EQ(engineName("type", "gpu", "a", 0), "type_gpu_" + std::to_string(fnv1a64("a") % 1000000) + "_0");
  EXPECT_EQ(engineFilePath("cache", "n"), "cache/n.engine");
  EXPECT_EQ(engineFilePath("cache\\", "n"), "cache\\/n.engine");
  EXPECT_EQ(engineFilePath("cache/", "n"), "cache//n.engine");
}

class EngineFiles : public testing::Test {
 protected:
  // Each test has a device name of its own, so no engine of another test is found in memory.
  EngineFiles()
      : device_(1, "Cache Test GPU " + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())) {
    dir_.copy("type", true, false);
    fs::create_directories(dir_.file("cache"));
  }

  std::string name() const {
    std::string gpu = cudaEmuDeviceName();
    return engineName("type", gpu, decryptModelFile(dir_.file("onnx/type.onnx")), 1);
  }
  std::string path() const { return dir_.file("cache") + "/" + name() + ".engine"; }
  std::string bytes() const { return readFile(path()); }

  bool load(const std::string& cacheDir, bool keepInMemory) {
    return TensorrtBackend(support::tensorrtParams(dir_.str(), "type", cacheDir, keepInMemory)).loaded;
  }

  cuda_emu::ScopedDevice device_;
  NetworksDir dir_;
};

TEST_F(EngineFiles, FirstBuildWritesTheFileAndTheNextStartLoadsItWithoutBuilding) {
  ASSERT_TRUE(load(dir_.file("cache"), false));
  ASSERT_TRUE(fs::exists(path())) << path();
  const std::string written = bytes();
  EXPECT_NO_THROW(decryptWithModelKey(written));
  ASSERT_TRUE(load(dir_.file("cache"), false));
  EXPECT_EQ(bytes(), written);  // a build would have written it again under a fresh vector
  EXPECT_EQ(EngineMemoryCache().count(name()), 0u);
  for (const auto& entry : fs::directory_iterator(dir_.file("cache")))
    EXPECT_EQ(entry.path().extension(), ".engine");  // no temporary file is left
}

TEST_F(EngineFiles, StaleFilesAreRebuiltAndReplaced) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"damaged (does not decipher)", std::string(45, 'x')},
      {"foreign (deciphers, not an engine)", encryptWithModelKey("an engine of another version")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    {
      std::ofstream out(path(), std::ios::binary | std::ios::trunc);
      out << c.second;
    }
    LogRecorder log;
    ASSERT_TRUE(load(dir_.file("cache"), false));
    EXPECT_NE(bytes(), c.second);
    EXPECT_NO_THROW(decryptWithModelKey(bytes()));
    bool warned = false;
    for (const auto& line : log.lines) warned = warned || line.first == LogLevel::Warning;
    EXPECT_TRUE(warned);
    const std::string rebuilt = bytes();
    ASSERT_TRUE(load(dir_.file("cache"), false));
    EXPECT_EQ(bytes(), rebuilt);
  }
}

TEST_F(EngineFiles, MemoryCacheSharesOneEngineBetweenContainers) {
  ASSERT_TRUE(load("", true));
  ASSERT_EQ(EngineMemoryCache().count(name()), 1u);
  // Found in memory: not built again, so no file is written.
  ASSERT_TRUE(load(dir_.file("cache"), true));
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(EngineFiles, WithAFilePresentEveryBuildReadsItAndMemoryStaysEmpty) {
  ASSERT_TRUE(load(dir_.file("cache"), false));
  ASSERT_TRUE(load(dir_.file("cache"), true));
  ASSERT_TRUE(load(dir_.file("cache"), true));
  EXPECT_EQ(EngineMemoryCache().count(name()), 0u);
}

TEST_F(EngineFiles, NoCacheDirectoryStoresNothing) {
  LogRecorder log;
  ASSERT_TRUE(load("", false));
  EXPECT_EQ(EngineMemoryCache().count(name()), 0u);
  EXPECT_TRUE(fs::is_empty(dir_.file("cache")));
  for (const auto& line : log.lines) EXPECT_NE(line.first, LogLevel::Error) << line.second;
}

// An engine file that cannot be saved is reported with its file and cause and counted; the engine is
// used all the same, and nothing half-written stays behind.
TEST_F(EngineFiles, EngineThatCannotBeSavedIsReportedAndStillUsed) {
  struct Case {
    const char* what;
    std::string cacheDir;
    std::string cause;
  };
  const std::string missing = dir_.file("no/such/dir");
  const std::string file = dir_.file("plain");
  std::ofstream(file) << "x";
  const Case cases[] = {
      {"missing directory", missing, "cannot create " + missing + "/"},
      {"cache directory is a file", file, "cannot create " + file + "/"},
      // Every write to /dev/full fails as on a full disk.
      {"full disk", dir_.file("cache"), "(No space left on device)"},
      // A directory in the engine file's place cannot be replaced by the file.
      {"engine path taken", dir_.file("cache"), "cannot rename "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string enginePath = c.cacheDir + "/" + name() + ".engine";
    const std::string temporary = temporaryEngineFilePath(enginePath);
    if (std::string(c.what) == "full disk") fs::create_symlink("/dev/full", temporary);
    if (std::string(c.what) == "engine path taken") fs::create_directories(enginePath);
    const std::uint64_t before = engineFilesNotSaved();
    LogRecorder log;
    ASSERT_TRUE(load(c.cacheDir, false));
    EXPECT_EQ(engineFilesNotSaved(), before + 1);
    // (A directory in the engine's place is first reported as a file that cannot be read.)
    std::vector<std::string> errors;
    for (const auto& line : log.lines)
      if (line.first == LogLevel::Error && line.second.find("could not be saved") != std::string::npos)
        errors.push_back(line.second);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Engine file " + enginePath + " could not be saved: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.cause), std::string::npos) << errors[0];
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_FALSE(fs::is_regular_file(enginePath));
  }
  EXPECT_FALSE(fs::exists(dir_.file("no")));
}

// Cleaners of a cache directory find the writer's host and process in the name: "<file>.<host>.<pid>.tmp",
// the host one word without dots.
TEST(EngineFileWriting, TemporaryFileNamesItsHostAndProcess) {
  const std::string file = "/cache/plate_detector_GPU_1_1.engine";
  const std::string temporary = temporaryEngineFilePath(file);
  const std::string end = "." + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(temporary.rfind(file + ".", 0), 0u) << temporary;
  ASSERT_GT(temporary.size(), file.size() + 1 + end.size()) << temporary;
  EXPECT_EQ(temporary.substr(temporary.size() - end.size()), end);
  const std::string host = temporary.substr(file.size() + 1, temporary.size() - file.size() - 1 - end.size());
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"),
            std::string::npos)
      << host;
}

TEST(EngineFileWriting, RefusesAnEmptyEngineAndSeesAFullDiskWhenClosing) {
  const fs::path dir = fs::temp_directory_path() / ("engine-file-writing-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "a.engine").string();
  EXPECT_EQ(writeEngineFile(path, ""), "TensorRT did not serialise the engine");
  EXPECT_FALSE(fs::exists(path));
  const std::uint64_t before = engineFilesNotSaved();
  EXPECT_TRUE(saveEngineFile(path, "engine bytes"));
  EXPECT_EQ(engineFilesNotSaved(), before);
  EXPECT_EQ(decryptModelFile(path), "engine bytes");
  EXPECT_FALSE(fs::exists(temporaryEngineFilePath(path)));
  // A small file stays in the stream's buffer until it is closed: a full disk shows only then.
  fs::create_symlink("/dev/full", temporaryEngineFilePath(path));
  EXPECT_NE(writeEngineFile(path, "x").find("(No space left on device)"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporaryEngineFilePath(path))));
  EXPECT_EQ(decryptModelFile(path), "engine bytes");
  fs::remove_all(dir);
}

}  // namespace
