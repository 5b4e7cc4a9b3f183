/*
 * Supplies the console texts the worker is expected to print and a gtest fixture that runs the
 * worker. SetUp fills config_ with its fixed lines, addDevice and failCall append to it, and run
 * writes it out as nvml.conf, completes the environment and starts the program. Devices and
 * failures therefore have to be added before run. Afterwards calls reads back the log file that
 * the first line of config_ names.
 */
#pragma once

// A scratch directory (its path holds blanks) with a cache root and a fake NVML configuration, and
// the worker run inside it through pipes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "program_run.h"

namespace cacheforge_test {

namespace fs = boost::filesystem;

// The emulated CUDA device's UUID, as NVML writes it.
inline const std::string kEmulatedUuid = "GPU-00000000-0000-0000-0000-000000000000";

inline const std::string kSeparator = "------------------------------\n";
inline const std::string kVersions =
    "\nNvidia driver version: 535.104.05\nCuda driver version: 12.2\nZorvanSDK version: 2022.10.04\n";
inline const std::string kTableHeading =
    kSeparator + "Available Devices:\n   [ORDINAL]. [NAME] [UUID] [CUDA-CC] [CURRENT-FREE-GPU-MEM (MB)]\n";
inline const std::string kNoCacheRoot =
    "No GPU_CACHE_DIR environmental variable has been detectd...\n"
    "   Please add GPU_CACHE_DIR to environmental variable so it points to an existing directory.\n";

inline std::string question(const std::string& kind) {
  return kSeparator + "Do you need " + kind + " recognition? y/n \n";
}

// `last` is the highest ordinal, not the number of devices: with one device it is 0 and the text
// ends in "[0-0]".
inline std::string devicePrompt(std::size_t last) {
  return kSeparator +
         "Please enter device ordinal mentioned in the list above, to generate cache for... \n"
         "   NOTE: the device should have MORE than 1.4GB of free GPU memory in order to success\n"
         "   NOTE: this application will fail if the GPU is being used by other applications\n"
         "         please quit all such applications before starting the caching process.\n"
         "   Availble choices: [0-" +
         std::to_string(last) + "]\n";
}

inline const std::string kCachingStarted = kSeparator + "Caching has started, this may take a while ~20min...\n\n";

class WorkerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("cacheforge test %%%%%%%%") / "work dir";
    fs::create_directories(dir_);
    cacheRoot_ = dir_ / "cache root";
    fs::create_directories(cacheRoot_);
    // Tests index these lines: 0 is the log, 1 the driver, 2 the CUDA version, and 3 the first
    // line a test adds. 12020 is major * 1000 + minor * 10, which is the 12.2 in kVersions.
    config_ = {"log " + (dir_ / "nvml.log").string(), "driver 535.104.05", "cuda 12020"};
  }
  void TearDown() override {
    boost::system::error_code ignored;
    // dir_ is the inner of two new directories, so its parent has to go to leave nothing behind. A
    // failed removal does not fail the test.
    fs::remove_all(dir_.parent_path(), ignored);
  }

  // Adds a device at the next NVML index.
  void addDevice(const std::string& name, const std::string& uuid, unsigned long long freeBytes = 8ull << 30) {
    // The default 8ull << 30 is 8589934592 bytes (8 GiB), above the 1.4GB the device prompt asks
    // for; the ull suffix keeps the shift out of int range.
    config_.push_back("device " + name + "|" + uuid + "|8|6|" + std::to_string(freeBytes));
  }
  void failCall(const std::string& function, int status) {
    config_.push_back("fail " + function + " " + std::to_string(status));
  }

  // Makes ./ZorvanSdk/ZorvanNetworks hold `networks`.
  void provideNetworks(const fs::path& networks) {
    fs::create_directories(dir_ / "ZorvanSdk");
    // Throws when the link already exists, so a test can call this once.
    fs::create_directory_symlink(networks, dir_ / "ZorvanSdk" / "ZorvanNetworks");
  }

  ProgramRun run(const std::string& input, const std::string& program = CACHEFORGE_WORKER_EMULATED,
                 FileSizeLimit fileSizeLimit = std::nullopt) {
    const fs::path config = dir_ / "nvml.conf";
    std::ofstream out(config.string());
    for (const std::string& line : config_) out << line << '\n';
    // Closing flushes the file; the worker must find it complete when it starts.
    out.close();
    environment_["FAKE_NVML_CONFIG"] = config.string();
    // emplace keeps a value the test has put into environment_ before, so these are only defaults,
    // while FAKE_NVML_CONFIG above is overwritten on each run.
    environment_.emplace("LD_LIBRARY_PATH", std::string(FAKE_NVML_DIR));
    environment_.emplace("GPU_CACHE_DIR", cacheRoot_.string());
    environment_.emplace("PROGRAMFILES", std::nullopt);
    return runProgram(program, input, environment_, dir_, {}, fileSizeLimit);
  }

  // The NVML calls of the last run, one per line, with their arguments.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream log((dir_ / "nvml.log").string());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  fs::path versionDir() const { return cacheRoot_ / "zorvan" / "2022.10.04"; }

  fs::path dir_;
  fs::path cacheRoot_;
  std::vector<std::string> config_;
  Environment environment_;
};

}  // namespace cacheforge_test
