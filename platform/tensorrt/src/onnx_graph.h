// The inputs and outputs of an ONNX model, read from its protobuf bytes.
#pragma once

#include <string>
#include <vector>

namespace trt_standin {

struct OnnxTensor {
  std::string name;
  int elementType = 0;    // ONNX TensorProto data type; 1 is float
  std::vector<int> dims;  // -1 for a named or missing dimension
};

struct OnnxGraph {
  std::vector<OnnxTensor> inputs;  // graph inputs that are not initialisers
  std::vector<OnnxTensor> outputs;
};

// Throws std::runtime_error when the bytes are not a well-formed ONNX model with a graph.
OnnxGraph readOnnxGraph(const std::string& bytes);

}  // namespace trt_standin
