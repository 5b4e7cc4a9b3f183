#pragma once

// A networks directory of the test's own, filled from the kit's enciphered files.

#include <filesystem>
#include <random>
#include <string>

#include "kit/test_networks.h"

class PrivateNetworks {
 public:
  PrivateNetworks() {
    static int counter = 0;
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("zorvan_engine_" + std::to_string(seed()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(path_ / "onnx");
    std::filesystem::create_directories(path_ / "synet");
  }
  ~PrivateNetworks() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateNetworks(const PrivateNetworks&) = delete;
  PrivateNetworks& operator=(const PrivateNetworks&) = delete;

  std::string str() const { return path_.string(); }

  // Copies a network's files from the kit: the "onnx" file, the "synet" pair, or both.
  void copy(const std::string& name, bool onnx = true, bool synet = true) const {
    const std::filesystem::path kit = kit::networksDir();
    if (onnx) std::filesystem::copy_file(kit / "onnx" / (name + ".onnx"), path_ / "onnx" / (name + ".onnx"));
    if (synet) {
      for (const char* ext : {".xml", ".bin"})
        std::filesystem::copy_file(kit / "synet" / (name + ext), path_ / "synet" / (name + ext));
    }
  }

 private:
  std::filesystem::path path_;
};
