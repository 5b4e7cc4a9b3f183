#pragma once

// One TensorRT engine with its execution context and binding buffers: obtained from the engine cache
// or built from the ONNX model, then run on host blobs (in chunks of at most maxBatch images) or on
// an input already in the device input buffer.
//
// Runs of one engine must not overlap; builds must not run at the same time in one process.

#include "inference/trt_buffers.h"

#include <NvInfer.h>
#include <cuda.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace samplesCommon {

struct InferenceEngineParams {
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  std::int32_t maxBatch = 0;
  std::int32_t channels = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::string engineCacheDir;  // empty: no engine files
  std::string modelName;
  std::int32_t precision = 0;  // 1: FP16 allowed
  std::int32_t minWidth = 0;
  std::int32_t minHeight = 0;
  std::int32_t maxWidth = 0;
  std::int32_t maxHeight = 0;
  bool keepInMemory = false;  // the process-wide engine memory cache
  std::int32_t device = 0;
};

class InferenceEngine {
 public:
  explicit InferenceEngine(InferenceEngineParams params);

  // Obtains the engine (cache or ONNX) and prepares context and buffers; false when the engine
  // cannot be had here (no device, no driver, a model TensorRT refuses), with the reason logged.
  bool build(const std::string& onnxModel);

  // Host blob N x C x H x W in, one row per output (all N images) appended to `outputs`.
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs);
  // One chunk of at most maxBatch images.
  void infer(const cv::Mat& blob, std::vector<cv::Mat>& outputs);
  // Input already in the device input buffer; outputs keep the bindings' dimensions and are copies
  // when `copy` is set, views of the host buffers (valid until the next run) otherwise.
  void forwardDevice(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs, bool copy);
  // Device memory of the input binding; null when the engine has no such binding.
  void* inputDeviceBuffer();
  bool selectDevice();

  // The engine cache.
  bool loadEngineFromMemory(const std::string& engineName);
  bool loadEngineFile(const std::string& path);
  void saveEngineFile(const std::string& path);
  void saveEngineToMemory(const std::string& engineName);

  const InferenceEngineParams& params() const { return params_; }

 private:
  bool buildFromOnnx(const std::string& onnxModel);
  bool parseAndBuild(nvinfer1::IBuilder& builder, nvinfer1::INetworkDefinition& network,
                     nvinfer1::IBuilderConfig& config, const std::string& onnxModel);
  bool prepareContext();
  void enterContext();
  // The output of that name as the binding's host half; throws when the engine has no such output.
  BindingBuffer& outputBuffer(const std::string& name, int* index);

  InferenceEngineParams params_;
  std::shared_ptr<nvinfer1::ICudaEngine> engine;
  std::shared_ptr<nvinfer1::IExecutionContext> context;
  std::shared_ptr<BufferManager> buffers;
  CUcontext cudaContext = nullptr;
};

}  // namespace samplesCommon
