#pragma once

// Small ONNX models written directly in the protocol-buffer wire format: one Relu from input "x" to
// output "y", with the dimensions the test gives (a text is a named, dynamic dimension).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace support {

using OnnxDim = std::variant<std::int64_t, std::string>;

inline std::string protoVarint(std::uint64_t value) {
  std::string out;
  do {
    const auto low = static_cast<char>(value & 0x7f);
    value >>= 7;
    out += static_cast<char>(low | (value != 0 ? 0x80 : 0));
  } while (value != 0);
  return out;
}

inline std::string protoInt(std::uint32_t field, std::int64_t value) {
  return protoVarint(field << 3) + protoVarint(static_cast<std::uint64_t>(value));
}

inline std::string protoBytes(std::uint32_t field, const std::string& bytes) {
  return protoVarint((field << 3) | 2) + protoVarint(bytes.size()) + bytes;
}

// ValueInfoProto of a float tensor.
inline std::string onnxValueInfo(const std::string& name, const std::vector<OnnxDim>& dims) {
  std::string shape;
  for (const OnnxDim& dim : dims)
    shape += protoBytes(1, std::holds_alternative<std::int64_t>(dim) ? protoInt(1, std::get<std::int64_t>(dim))
                                                                     : protoBytes(2, std::get<std::string>(dim)));
  const std::string tensor = protoInt(1, 1) + protoBytes(2, shape);
  return protoBytes(1, name) + protoBytes(2, protoBytes(1, tensor));
}

// `extraGraph` is appended to the graph (for instance initializers or more inputs).
inline std::string onnxReluModel(const std::vector<OnnxDim>& dims, const std::string& extraGraph = {}) {
  const std::string node = protoBytes(1, "x") + protoBytes(2, "y") + protoBytes(4, "Relu");
  const std::string graph = protoBytes(1, node) + protoBytes(2, "g") + protoBytes(11, onnxValueInfo("x", dims)) +
                            protoBytes(12, onnxValueInfo("y", dims)) + extraGraph;
  const std::string opset = protoBytes(1, "") + protoInt(2, 11);
  return protoInt(1, 7) + protoBytes(7, graph) + protoBytes(8, opset);
}

}  // namespace support
