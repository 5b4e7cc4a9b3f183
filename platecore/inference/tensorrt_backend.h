#pragma once

// Runs a network on an NVIDIA GPU with TensorRT. The model is "<networksDir>/tensorrt/<name>.onnx",
// or "<networksDir>/onnx/<name>.onnx" when that is missing; the engine comes from the engine cache or
// is built from it. Loaded when the engine is ready; without a model file, a CUDA device, the driver
// an engine TensorRT accepts or inputs of positive dimensions it stays unloaded (with a warning where there was
// something to try), and the container falls back. A model file that does not decipher or fails the
// networks' digest list (network_file.h) throws.

#include "inference/backend.h"

#include <memory>

namespace samplesCommon {
class InferenceEngine;
}

namespace ZorvanNumbers {

class TensorrtBackend : public Backend {
 public:
  explicit TensorrtBackend(const NetParams& params);
  ~TensorrtBackend() override;

  // Host blob in; one row of 32-bit floats per output name (every image of the blob).
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override;
  // Input already in getInputData(); outputs keep the bindings' dimensions.
  void forwardDevice(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) override;
  void forwardDeviceUnsafeOutput(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) override;
  void* getInputData() override;

  std::shared_ptr<samplesCommon::InferenceEngine> inferenceEngine;
};

}  // namespace ZorvanNumbers
