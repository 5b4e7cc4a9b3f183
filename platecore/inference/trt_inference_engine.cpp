/*
 * Obtains a TensorRT engine from memory, from a cache file or by building it from ONNX, then runs
 * it on host or device input. `build` must succeed before any run, because it ends by creating the
 * context, the buffers and the remembered CUDA context that the runs share. Host input goes
 * through `forward`, which splits it into chunks for `infer`; `forwardDevice` skips the upload and
 * runs once on what the device input buffer holds. Both set the input shape on the execution
 * context first, since the copies and output sizes are computed from it.
 */
#include "inference/trt_inference_engine.h"

#include "api/global_logger.h"
#include "image/cuda_check.h"
#include "inference/cuda_driver.h"
#include "inference/engine_cache.h"
#include "inference/trt_logger.h"

#include <NvOnnxParser.h>
#include <cuda_runtime_api.h>

#include <cstring>

namespace samplesCommon {

using ZorvanNumbers::GlobalLogger;
using ZorvanNumbers::logAndThrow;
namespace LogLevel = ZorvanNumbers::LogLevel;

namespace {

// 16 MiB (16 * 1024 * 1024), the limit given to the builder for a layer's scratch memory.
constexpr std::size_t kWorkspaceBytes = 16777216;

// Returns false so that a failing step can log and give up in one statement.
bool warn(const std::string& message) {
  GlobalLogger::logMessage(LogLevel::Warning, message);
  return false;
}

}  // namespace

InferenceEngine::InferenceEngine(InferenceEngineParams params) : params_(std::move(params)) {}

// CUDA keeps the current device per host thread, so a run on another thread than the build has to
// select it again. If the query fails, `current` normally stays -1 and the device is set anyway.
bool InferenceEngine::selectDevice() {
  int current = -1;
  cudaGetDevice(&current);
  if (current != params_.device) cudaSetDevice(params_.device);
  return true;
}

bool InferenceEngine::build(const std::string& onnxModel) {
  GlobalLogger::logMessage(LogLevel::Info, "Load " + params_.modelName);
  const cudaError_t set = cudaSetDevice(params_.device);
  if (set != cudaSuccess) {
    // Clears the error CUDA keeps for this thread, so that a later check does not report it as its
    // own.
    cudaGetLastError();
    return warn("CUDA device " + std::to_string(params_.device) + " is not available for " + params_.modelName + ": " +
                cudaGetErrorString(set));
  }
  selectDevice();
  if (!ZorvanNumbers::loadCudaDriverContextFunctions()) return false;

  cudaDeviceProp properties{};
  const cudaError_t queried = cudaGetDeviceProperties(&properties, params_.device);
  if (queried != cudaSuccess) {
    cudaGetLastError();
    return warn("Cannot read the properties of CUDA device " + std::to_string(params_.device) + ": " +
                cudaGetErrorString(queried));
  }
  // The length is bounded by the array, so a name without a terminator is not read past its end.
  const std::string gpuName(properties.name, strnlen(properties.name, sizeof properties.name));
  // Serves as the key for both caches. It takes in the GPU name because a TensorRT engine is built
  // for a particular GPU model, and the model data and precision because they change the engine
  // too.
  const std::string name = ZorvanNumbers::engineName(params_.modelName, gpuName, onnxModel, params_.precision);

  // Memory is tried first, the file next, and the slow ONNX build only when both fail.
  bool found = params_.keepInMemory && loadEngineFromMemory(name);
  const std::string path = ZorvanNumbers::engineFilePath(params_.engineCacheDir, name);
  if (!found && !params_.engineCacheDir.empty()) found = loadEngineFile(path);
  if (!found) {
    if (!buildFromOnnx(onnxModel)) return false;
    // Only a freshly built engine is saved here; one found in the file cache is not passed on to
    // the memory cache by this function.
    if (!params_.engineCacheDir.empty()) saveEngineFile(path);
    if (params_.keepInMemory) saveEngineToMemory(name);
  }
  // Cached and new engines take the same path from here, so a cached engine lacking the expected
  // bindings is also refused.
  return prepareContext();
}

bool InferenceEngine::buildFromOnnx(const std::string& onnxModel) {
  auto& logger = ZorvanNumbers::trtLogger();
  std::unique_ptr<nvinfer1::IBuilder, InferDeleter> builder(nvinfer1::createInferBuilder(logger));
  if (!builder) return false;
  // Bit 0 is TensorRT's explicit-batch flag: the batch is the first dimension of each tensor. The
  // buffer calls in this class pass `explicitBatch` as true to match.
  std::unique_ptr<nvinfer1::INetworkDefinition, InferDeleter> network(builder->createNetworkV2(1u));
  if (!network) return false;
  std::unique_ptr<nvinfer1::IBuilderConfig, InferDeleter> config(builder->createBuilderConfig());
  if (!config) return false;
  builder->setMaxBatchSize(params_.maxBatch);
  config->setMaxWorkspaceSize(kWorkspaceBytes);
  if (params_.precision == 1) config->setFlag(nvinfer1::BuilderFlag::kFP16);
  // One warning covers a parse failure, a missing input name and a failed engine build; TensorRT's
  // own messages go to the logger passed to the factories.
  if (!parseAndBuild(*builder, *network, *config, onnxModel)) return warn("Error parsing model: " + params_.modelName);
  return true;
}

bool InferenceEngine::parseAndBuild(nvinfer1::IBuilder& builder, nvinfer1::INetworkDefinition& network,
                                    nvinfer1::IBuilderConfig& config, const std::string& onnxModel) {
  std::unique_ptr<nvonnxparser::IParser, InferDeleter> parser(
      nvonnxparser::createParser(network, ZorvanNumbers::trtLogger()));
  if (!parser || !parser->parse(onnxModel.data(), onnxModel.size())) return false;
  if (params_.inputNames.empty()) return false;
  // The builder owns the profile, so it is not wrapped in a smart pointer.
  nvinfer1::IOptimizationProfile* profile = builder.createOptimizationProfile();
  const char* input = params_.inputNames[0].c_str();
  // The three shapes bound what a run may use and say what to tune for. With `maxBatch` 8, batches
  // of 1 to 8 are accepted and 8 is the optimum; height and width may vary between their minimum
  // and maximum.
  profile->setDimensions(input, nvinfer1::OptProfileSelector::kMIN,
                         nvinfer1::Dims4(1, params_.channels, params_.minHeight, params_.minWidth));
  profile->setDimensions(input, nvinfer1::OptProfileSelector::kOPT,
                         nvinfer1::Dims4(params_.maxBatch, params_.channels, params_.height, params_.width));
  profile->setDimensions(input, nvinfer1::OptProfileSelector::kMAX,
                         nvinfer1::Dims4(params_.maxBatch, params_.channels, params_.maxHeight, params_.maxWidth));
  config.addOptimizationProfile(profile);
  // The deleter goes in with the pointer because TensorRT objects are released through destroy(),
  // not delete.
  engine.reset(builder.buildEngineWithConfig(network, config), InferDeleter());
  return engine != nullptr;
}

bool InferenceEngine::prepareContext() {
  context.reset(engine->createExecutionContext(), InferDeleter());
  if (!context) return warn("Cannot create a TensorRT execution context for " + params_.modelName);
  const int input = params_.inputNames.empty() ? -1 : engine->getBindingIndex(params_.inputNames[0].c_str());
  if (input < 0 || !engine->bindingIsInput(input))
    return warn("TensorRT engine of " + params_.modelName + " has no input named " +
                (params_.inputNames.empty() ? std::string() : params_.inputNames[0]));
  // Checking the names now makes a wrong configuration fail at load time rather than in the first
  // run.
  for (const std::string& output : params_.outputNames) {
    const int index = engine->getBindingIndex(output.c_str());
    if (index < 0 || engine->bindingIsInput(index))
      return warn("TensorRT engine of " + params_.modelName + " has no output named " + output);
  }
  // The buffers are sized from the context's current dimensions, so the largest input shape must
  // be set before they are made. Each later shape within the profile then fits without
  // reallocation.
  context->setBindingDimensions(input, engine->getProfileDimensions(input, 0, nvinfer1::OptProfileSelector::kMAX));
  buffers = std::make_shared<BufferManager>(engine, params_.maxBatch, true, context);
  // Kept for `enterContext`, which switches to it before each run.
  cudaContext = ZorvanNumbers::currentCudaContext();
  return true;
}

void InferenceEngine::enterContext() {
  selectDevice();
  ZorvanNumbers::switchCudaContext(cudaContext);
}

void InferenceEngine::forward(const cv::Mat& input, std::vector<cv::Mat>& outputs) {
  if (input.dims != 4 || input.depth() != CV_32F)
    logAndThrow("TensorRT input of " + params_.modelName + " must be a four-dimensional 32-bit float blob");
  // Chunks are found by pointer arithmetic and copied as one block, which needs the images to lie
  // without gaps.
  const cv::Mat blob = input.isContinuous() ? input : input.clone();
  enterContext();
  const int total = blob.size[0];
  // At least 1, or the loop below would never advance.
  const int chunkSize = std::max(params_.maxBatch, 1);
  // Values per image, C * H * W. The lower bound of 1 avoids dividing by zero for an empty blob,
  // for which the loop does not run and `outputs` stays as it was.
  const std::size_t imageValues = blob.total() / static_cast<std::size_t>(std::max(total, 1));
  for (int first = 0; first < total; first += chunkSize) {
    int sizes[4] = {std::min(chunkSize, total - first), blob.size[1], blob.size[2], blob.size[3]};
    // Only a header over the blob's memory, with no copy; `infer` just reads it, so the const_cast
    // writes nothing.
    const cv::Mat chunk(4, sizes, CV_32F,
                        const_cast<float*>(blob.ptr<float>()) + static_cast<std::size_t>(first) * imageValues);
    std::vector<cv::Mat> chunkOutputs;
    infer(chunk, chunkOutputs);
    if (outputs.empty()) {
      outputs = std::move(chunkOutputs);
      continue;
    }
    // Each output is one row, so later chunks are joined on its right. Ten images with `maxBatch`
    // 4 run as 4, 4 and 2; at 7 values per image the row grows from 28 to 56 to 70 values.
    for (std::size_t k = 0; k < outputs.size() && k < chunkOutputs.size(); ++k)
      cv::hconcat(outputs[k], chunkOutputs[k], outputs[k]);
  }
}

BindingBuffer& InferenceEngine::outputBuffer(const std::string& name, int* index) {
  *index = engine->getBindingIndex(name.c_str());
  BindingBuffer* buffer = buffers->buffer(name);
  if (buffer == nullptr) logAndThrow("TensorRT engine of " + params_.modelName + " has no output named " + name);
  // The callers read the buffer as floats, so another type, such as a half-precision output, would
  // be misread.
  if (buffer->hostHalf.type != nvinfer1::DataType::kFLOAT)
    logAndThrow("Output " + name + " of " + params_.modelName + " is not a 32-bit float binding");
  return *buffer;
}

// Leaves device and context selection to the caller; `forward` does it once for all its chunks.
void InferenceEngine::infer(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
  const int n = blob.size[0];
  if (n > params_.maxBatch) logAndThrow("input bach size > max batch size");
  // Comes before the copies, which take their byte counts from the context; a last chunk of 2
  // images thus moves only 2 images.
  context->setBindingDimensions(0, nvinfer1::Dims4(n, blob.size[1], blob.size[2], blob.size[3]));
  BindingBuffer* input = buffers->buffer(params_.inputNames[0]);
  const std::size_t bytes = blob.total() * sizeof(float);
  if (input == nullptr || bytes > input->hostHalf.byteCapacity())
    logAndThrow("Input of " + params_.modelName + " holds " + std::to_string(bytes) +
                " bytes, more than its binding buffer");
  // The data is staged in the page-locked host half, from which the next copy uploads it.
  std::memcpy(input->hostHalf.get(), blob.ptr<float>(), bytes);
  // Only the first input is filled, so a second one would run on whatever its buffer held.
  if (params_.inputNames.size() > 1) logAndThrow("inputTensorNames.size() > 1");
  // Inputs only, host to device, blocking. The final 0 is the batch, unused with an explicit
  // batch.
  buffers->memcpyBuffers(true, false, false, true, *context, 0);
  if (!context->executeV2(buffers->getDeviceBindings().data())) {
    GlobalLogger::logMessage(LogLevel::Error, "Error infer on gpu!");
    throw std::runtime_error("Error infer on gpu");
  }
  buffers->copyOutputToHost(true, *context, 0);
  for (const std::string& name : params_.outputNames) {
    int index = -1;
    BindingBuffer& buffer = outputBuffer(name, &index);
    // Counts all images of the chunk, because the output's first dimension follows the batch set
    // above.
    const int values = static_cast<int>(volume(context->getBindingDimensions(index)));
    cv::Mat row(1, values, CV_32F);
    // A copy is required, since the next chunk overwrites the same host buffer.
    std::memcpy(row.ptr<float>(), buffer.hostHalf.get(), static_cast<std::size_t>(values) * sizeof(float));
    outputs.push_back(row);
  }
}

// Runs once without chunking, so `dims` must lie within the engine's profile and describe the data
// already in the input buffer.
void InferenceEngine::forwardDevice(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs, bool copy) {
  enterContext();
  nvinfer1::Dims inputDims = context->getBindingDimensions(0);
  if (dims.size() != 4 || inputDims.nbDims < 4) logAndThrow("setBindingDimensions failed");
  for (int i = 0; i < 4; ++i) inputDims.d[i] = dims[static_cast<std::size_t>(i)];
  // TensorRT refuses a shape outside the profile, which ends the run before stale dimensions can
  // be used.
  if (!context->setBindingDimensions(0, inputDims)) logAndThrow("setBindingDimensions failed");
  if (!context->executeV2(buffers->getDeviceBindings().data())) logAndThrow("getDeviceBindings failed");
  buffers->copyOutputToHost(true, *context, 0);
  // Replaces earlier contents, whereas `infer` appends.
  outputs.clear();
  for (const std::string& name : params_.outputNames) {
    int index = -1;
    BindingBuffer& buffer = outputBuffer(name, &index);
    const nvinfer1::Dims d = context->getBindingDimensions(index);
    // A header with the binding's own shape over the host half; it owns nothing.
    cv::Mat view(d.nbDims, d.d, CV_32F, buffer.hostHalf.get());
    outputs.push_back(copy ? view.clone() : view);
  }
}

// Null before a successful build has made the buffers. The pointer belongs to them, so callers
// must not free it or keep it beyond the engine.
void* InferenceEngine::inputDeviceBuffer() {
  if (!buffers || params_.inputNames.empty()) return nullptr;
  BindingBuffer* input = buffers->buffer(params_.inputNames[0]);
  return input == nullptr ? nullptr : input->deviceHalf.get();
}

}  // namespace samplesCommon
