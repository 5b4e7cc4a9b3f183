#pragma once

// The inputs an ONNX model declares: their names and dimensions, read from the model's bytes
// (ModelProto.graph.input, leaving out inputs that are also initializers).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZorvanNumbers {

struct OnnxInput {
  std::string name;
  std::vector<std::optional<std::int64_t>> dims;  // empty optional: a dynamic (named or unset) dimension
};

// The declared inputs in the model's order. Throws std::runtime_error when the bytes are not a
// well-formed ONNX model.
std::vector<OnnxInput> onnxInputs(const std::string& model);

// Empty when every fixed dimension of every input is positive, else a text naming the first input
// that has a zero or negative one ("input NAME has the dimension 0"). Dynamic dimensions pass.
std::string badOnnxInputDimension(const std::vector<OnnxInput>& inputs);

}  // namespace ZorvanNumbers
