// The Synet model text parser and loader: the model text, a zero byte, then the
// weights. A network that loads runs one forward pass over a zero image of its
// input shape, when that is small.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <opencv2/core.hpp>
#include <string>

#include "inference/synet_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  std::string model = bytes.substr(0, split);
  model.push_back('\0');
  std::string weights = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  weights.push_back('\0');

  ZorvanNumbers::SynetRunner runner;
  try {
    if (!runner.init(model, weights, 1, 1)) return 0;
    const std::uint64_t elements = runner.batch * runner.channels * runner.height * runner.width;
    if (elements == 0 || elements > (1u << 16)) return 0;
    const int shape[] = {static_cast<int>(runner.batch), static_cast<int>(runner.channels),
                         static_cast<int>(runner.height), static_cast<int>(runner.width)};
    const cv::Mat blob(4, shape, CV_32F, cv::Scalar(0.5));
    runner.predict(blob, 0);
  } catch (const std::exception&) {}
  return 0;
}
