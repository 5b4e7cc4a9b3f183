// What a stand-in engine is: the validated ONNX model, its bindings and its optimisation profile,
// with the serialised form that the runtime reads back.
#pragma once

#include <NvInferRuntime.h>

#include <array>
#include <string>
#include <vector>

namespace trt_standin {

struct Binding {
  std::string name;
  bool isInput = false;
  nvinfer1::DataType type = nvinfer1::DataType::kFLOAT;
  nvinfer1::Dims dims;                      // as built; -1 where chosen at run time
  std::array<nvinfer1::Dims, 3> profile{};  // inputs: MIN, OPT, MAX
};

struct EngineModel {
  std::vector<Binding> bindings;  // inputs first, then outputs, in the model's order
  bool fp16 = false;
  std::string onnx;
};

std::string serializeEngine(const EngineModel& model);
// Throws std::runtime_error when the blob is not an engine of this version or is damaged.
EngineModel deserializeEngine(const void* blob, std::size_t size);

// Logs through the caller's logger (null: nothing is logged).
void logTo(nvinfer1::ILogger* logger, nvinfer1::ILogger::Severity severity, const std::string& message);

std::string dimsText(const nvinfer1::Dims& dims);

}  // namespace trt_standin
