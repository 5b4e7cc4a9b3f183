/*
 * Chooses a model file, turns it into a TensorRT engine in the constructor, and afterwards passes
 * each run straight to that engine. The constructor has several early returns, and the object
 * counts as usable only once `loaded` is set, after a successful build. The forward calls use the
 * engine pointer unchecked, so callers must look at `loaded` first.
 */
#include "inference/tensorrt_backend.h"

#include "api/file_utils.h"
#include "api/global_logger.h"
#include "inference/onnx_inputs.h"
#include "inference/trt_inference_engine.h"

#include <exception>
#include <string>

namespace ZorvanNumbers {

namespace {

// Copies field by field, so a setting added to both structs stays at its default in the engine
// until it is also assigned here.
samplesCommon::InferenceEngineParams engineParams(const NetParams& p) {
  samplesCommon::InferenceEngineParams e;
  e.inputNames = p.inputNames;
  e.outputNames = p.outputNames;
  e.maxBatch = p.maxBatch;
  e.channels = p.channels;
  e.height = p.height;
  e.width = p.width;
  e.engineCacheDir = p.engineCacheDir;
  e.modelName = p.name;
  e.precision = p.precision;
  e.minWidth = p.minWidth;
  e.minHeight = p.minHeight;
  e.maxWidth = p.maxWidth;
  e.maxHeight = p.maxHeight;
  e.keepInMemory = p.keepEnginesInMemory;
  e.device = p.device;
  return e;
}

}  // namespace

TensorrtBackend::TensorrtBackend(const NetParams& netParams) : Backend(netParams) {
  std::string relative = "tensorrt/" + params.name + ".onnx";
  if (!fileExists(joinPath(params.networksDir, relative))) relative = "onnx/" + params.name + ".onnx";
  const std::string path = joinPath(params.networksDir, relative);
  if (!fileExists(path)) return;
  const std::string& model = networkFile(relative);
  // An input with a zero dimension builds no usable engine: the next back end of the chain decides.
  // A model that cannot be read is left to TensorRT's parser, which says why.
  std::string badInput;
  try {
    badInput = badOnnxInputDimension(onnxInputs(model));
  } catch (const std::exception&) {}
  // Still empty when reading the inputs threw, so such a model goes on to the build.
  if (!badInput.empty()) {
    GlobalLogger::logMessage(LogLevel::Warning, "ONNX network " + path + " cannot be loaded: " + badInput);
    return;
  }
  inferenceEngine = std::make_shared<samplesCommon::InferenceEngine>(engineParams(params));
  // A failed build leaves the engine object in place but `loaded` and `kind` untouched.
  if (inferenceEngine->build(model)) {
    loaded = true;
    kind = NNPreferredBackend::NVIDIA;
  }
}

TensorrtBackend::~TensorrtBackend() = default;

void TensorrtBackend::forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
  inferenceEngine->forward(blob, outputs);
}

void TensorrtBackend::forwardDevice(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) {
  inferenceEngine->forwardDevice(dims, outputs, true);
}

// The outputs are views of the engine's host buffers, so they must be used or copied before the
// next run overwrites them.
void TensorrtBackend::forwardDeviceUnsafeOutput(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) {
  inferenceEngine->forwardDevice(dims, outputs, false);
}

void* TensorrtBackend::getInputData() { return inferenceEngine ? inferenceEngine->inputDeviceBuffer() : nullptr; }

}  // namespace ZorvanNumbers
