#pragma once

// Shared by the back-end tests: a private copy of test networks, parameters and a log recorder.

#include "api/global_logger.h"
#include "inference/enciphered_file.h"
#include "inference/net_params.h"
#include "inference/network_file.h"
#include "kit/test_networks.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "support/log_recorder.h"

namespace support {

namespace fs = std::filesystem;

// Whether a warning only says that a network file was read without a digest to check it by (the
// test networks come without a digest list).
inline bool isUncheckedLoadWarning(const std::string& text) {
  return text.find("is loaded unchecked") != std::string::npos;
}

// The warnings of the recorded lines other than the unchecked-load ones, in order.
inline std::vector<std::string> loadWarnings(const std::vector<RecordingSink::Line>& lines) {
  std::vector<std::string> result;
  for (const auto& line : lines)
    if (line.first == ZorvanNumbers::LogLevel::Warning && !isUncheckedLoadWarning(line.second))
      result.push_back(line.second);
  return result;
}

// A networks directory of the test's own, removed at the end.
class NetworksDir {
 public:
  NetworksDir() {
    static int counter = 0;
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("zorvan_backends_" + std::to_string(seed()) + "_" + std::to_string(++counter));
    fs::create_directories(path_ / "onnx");
    fs::create_directories(path_ / "synet");
  }
  ~NetworksDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  NetworksDir(const NetworksDir&) = delete;
  NetworksDir& operator=(const NetworksDir&) = delete;

  std::string str() const { return path_.string(); }
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

  // Copies the kit's enciphered files of a network: "onnx", "synet" or both.
  void copy(const std::string& name, bool onnx = true, bool synet = true) const {
    const fs::path kit = kit::networksDir();
    if (onnx) fs::copy_file(kit / "onnx" / (name + ".onnx"), path_ / "onnx" / (name + ".onnx"));
    if (synet) {
      fs::copy_file(kit / "synet" / (name + ".xml"), path_ / "synet" / (name + ".xml"));
      fs::copy_file(kit / "synet" / (name + ".bin"), path_ / "synet" / (name + ".bin"));
    }
  }

  void write(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(path_ / relative, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The digest list's line for a file as it is now, with its end of line.
  std::string digestLine(const std::string& relative, const std::string& end = "\n") const {
    return ZorvanNumbers::sha256Hex(read(relative)) + "  " + relative + end;
  }

  // Writes plain bytes enciphered as the library reads them.
  void writeEnciphered(const std::string& relative, const std::string& plain) const {
    write(relative, ZorvanNumbers::encryptWithModelKey(plain));
  }

 private:
  fs::path path_;
};

inline ZorvanNumbers::NetParams params(const std::string& dir, const std::string& name,
                                       std::vector<std::string> outputs, std::vector<std::int32_t> batchSizes,
                                       ZorvanNumbers::NNPreferredBackend backend) {
  ZorvanNumbers::NetParams p;
  p.networksDir = dir;
  p.name = name;
  p.outputNames = std::move(outputs);
  p.synetBatchSizes = std::move(batchSizes);
  p.backend = backend;
  return p;
}

inline cv::Mat randomBlob(std::vector<int> shape, int seed = 1) {
  cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32F);
  cv::RNG rng(static_cast<std::uint64_t>(seed));
  rng.fill(blob, cv::RNG::UNIFORM, 0.0f, 1.0f);
  return blob;
}

// Images [first, first + count) of an NCHW blob, as a blob of their own.
inline cv::Mat images(const cv::Mat& blob, int first, int count) {
  std::vector<cv::Range> ranges(4, cv::Range::all());
  ranges[0] = cv::Range(first, first + count);
  return blob(ranges.data()).clone();
}

inline double maxDifference(const cv::Mat& a, const cv::Mat& b) {
  EXPECT_EQ(a.total(), b.total());
  if (a.total() != b.total()) return 1e9;
  return cv::norm(a.reshape(1, 1), b.reshape(1, 1), cv::NORM_INF);
}

}  // namespace support
