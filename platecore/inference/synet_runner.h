#pragma once

// One Synet network prepared for one batch size. Copies share the network object.
// Not reentrant: the input lives in the network's input tensor and the results in `output`.

#include <Synet/Network.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class SynetRunner {
 public:
  SynetRunner();

  // Loads the network from the model text and the weights in memory with `threads` Simd threads,
  // reshapes its first input to `batch` images and compacts the weights. Throws std::runtime_error
  // (not logged) when Synet refuses the model text or weights, or an input has a zero dimension;
  // false when Synet refuses the reshape or the network's first input is not four-dimensional.
  bool init(const std::string& model, const std::string& weights, std::int32_t threads, std::int32_t batch);

  // Copies `batch` images of the NCHW blob, from image `index` on, into the input tensor
  // (transposed for a channels-last network). A blob of another height or width than the input
  // reshapes the network to it first. Throws when the blob's channels differ from the input's or it
  // holds fewer than `batch` images from `index` on.
  void setInput(const cv::Mat& blob, std::int32_t index);

  // One forward pass over `batch` images from `index` on, with Simd's fast mode on for its
  // duration; returns `output`.
  std::vector<float>& predict(const cv::Mat& blob, std::int32_t index);

  // Fills `output` from the output tensors, in the network's output order (see outputSizes).
  void collectOutputs();

  bool loaded = false;
  std::shared_ptr<Synet::Network<float>> network;
  bool nhwc = false;          // the input is laid out channels-last
  std::vector<float> output;  // all outputs of the last run, one after the other
  std::uint64_t width = 0;    // the input's N, C, H, W shape after init
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
  std::uint64_t batch = 0;

  // Per output tensor, in network order: its name and how many values of `output` it gave last.
  std::vector<std::string> outputNames;
  std::vector<std::size_t> outputSizes;

 private:
  void resizeInput(std::uint64_t newHeight, std::uint64_t newWidth);
};

}  // namespace ZorvanNumbers
