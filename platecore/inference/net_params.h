#pragma once

// The record that describes one network to the inference engine: where its model files
// are, its tensors, its input size and batch limits, and how a back end loads it.
// Built by the network loaders, kept by the container, copied into the back end.

#include "api/enums.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZorvanNumbers {

struct NetParams {
  std::string networksDir;  // holds the model folders "tensorrt", "onnx", "synet"
  std::string name;         // the model files are named after it
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;       // in the order the caller wants the outputs
  std::vector<std::int32_t> synetBatchSizes;  // ascending; empty: never runs on Synet
  std::int32_t maxBatch = 0;                  // images in one TensorRT forward pass
  std::int32_t channels = 0;                  // 1 grey, 3 BGR
  std::int32_t width = 0;                     // input size every blob is resized to
  std::int32_t height = 0;
  std::int32_t minWidth = 0;  // smallest input a TensorRT engine accepts; 0 when not set
  std::int32_t minHeight = 0;
  std::int32_t maxWidth = 0;  // largest input, likewise
  std::int32_t maxHeight = 0;
  std::int32_t precision = 0;                               // 1: TensorRT may build in half precision
  std::string engineCacheDir;                               // enciphered engine files; empty: none
  bool keepEnginesInMemory = false;                         // also keep built engines in the process-wide cache
  std::int32_t device = 0;                                  // CUDA device for TensorRT
  NNPreferredBackend backend = NNPreferredBackend::NVIDIA;  // the back end the caller asked for
};

}  // namespace ZorvanNumbers
