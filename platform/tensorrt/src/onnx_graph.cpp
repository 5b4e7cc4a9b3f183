// A minimal protobuf wire-format reader for the few ONNX fields the builder needs.
#include "onnx_graph.h"

#include <cstdint>
#include <set>
#include <stdexcept>

namespace trt_standin {
namespace {

// A cursor over bytes it does not own: the buffer must outlive the reader and those cut from it. A
// copy has its own position, so passing one by value leaves the caller's cursor where it was.
class Reader {
 public:
  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool done() const { return p_ == end_; }

  // Gathers seven bits per byte, lowest group first, until a byte has its top bit clear. The bytes
  // AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300. Input that ends early, or a tenth byte that still
  // asks for more, throws.
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) fail();
      const auto byte = static_cast<unsigned char>(*p_++);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    fail();
  }

  // Reads a field key; returns the field number and sets the wire type.
  std::uint64_t key(int* wireType) {
    // The low three bits hold the wire type and the rest the field number: a key of 58 (0x3A) is
    // field 7 with wire type 2.
    const std::uint64_t k = varint();
    *wireType = static_cast<int>(k & 7);
    return k >> 3;
  }

  // Cuts out a length-delimited field and moves this reader past it at once, so the parent stays
  // in step even when the inner reader is not read to its end.
  Reader bytes() {
    const std::uint64_t length = varint();
    if (length > static_cast<std::uint64_t>(end_ - p_)) fail();
    Reader inner(p_, p_ + length);
    p_ += length;
    return inner;
  }

  std::string text() {
    Reader r = bytes();
    return std::string(r.p_, r.end_);
  }

  // Must be called right after key with the wire type it gave, since only that tells how long the
  // unread value is. Types not listed here throw.
  void skip(int wireType) {
    switch (wireType) {
      case 0:
        varint();
        return;
      case 1:
        advance(8);
        return;
      case 2:
        bytes();
        return;
      case 5:
        advance(4);
        return;
      default:
        fail();
    }
  }

 private:
  [[noreturn]] static void fail() { throw std::runtime_error("malformed ONNX model"); }

  void advance(std::ptrdiff_t n) {
    if (end_ - p_ < n) fail();
    p_ += n;
  }

  const char* p_;
  const char* end_;
};

std::vector<int> readShape(Reader shape) {
  std::vector<int> dims;
  while (!shape.done()) {
    int wire = 0;
    // The key call runs first and sets wire, so the second test and the skip below can rely on it.
    if (shape.key(&wire) != 1 || wire != 2) {
      shape.skip(wire);
      continue;
    }
    Reader dim = shape.bytes();
    // Stays -1 when the dimension has no numeric value, so a named or empty entry still takes its
    // place in the shape.
    int value = -1;
    while (!dim.done()) {
      int w = 0;
      const std::uint64_t field = dim.key(&w);
      if (field == 1 && w == 0) {
        const std::uint64_t v = dim.varint();
        // Zero and values from 2^30 up become -1. A negative size arrives as a huge unsigned
        // number and ends there too.
        value = v > 0 && v < (1u << 30) ? static_cast<int>(v) : -1;
      } else {
        dim.skip(w);
      }
    }
    dims.push_back(value);
  }
  return dims;
}

// Descends from the value's type to its tensor type to the shape. A type that is not a tensor is
// skipped, which leaves elementType at 0 and dims empty.
OnnxTensor readValueInfo(Reader info) {
  OnnxTensor tensor;
  while (!info.done()) {
    int wire = 0;
    const std::uint64_t field = info.key(&wire);
    if (field == 1 && wire == 2) {
      tensor.name = info.text();
    } else if (field == 2 && wire == 2) {
      Reader type = info.bytes();
      while (!type.done()) {
        int w = 0;
        if (type.key(&w) != 1 || w != 2) {
          type.skip(w);
          continue;
        }
        Reader tensorType = type.bytes();
        while (!tensorType.done()) {
          int tw = 0;
          const std::uint64_t f = tensorType.key(&tw);
          if (f == 1 && tw == 0)
            tensor.elementType = static_cast<int>(tensorType.varint());
          else if (f == 2 && tw == 2)
            tensor.dims = readShape(tensorType.bytes());
          else
            tensorType.skip(tw);
        }
      }
    } else {
      info.skip(wire);
    }
  }
  return tensor;
}

std::string initializerName(Reader tensor) {
  while (!tensor.done()) {
    int wire = 0;
    // Returning early is fine because the caller's reader already stands behind this tensor; the
    // weights are never copied.
    if (tensor.key(&wire) == 8 && wire == 2) return tensor.text();
    tensor.skip(wire);
  }
  return {};
}

}  // namespace

OnnxGraph readOnnxGraph(const std::string& bytes) {
  Reader model(bytes.data(), bytes.data() + bytes.size());
  bool hasGraph = false;
  OnnxGraph graph;
  // Inputs are held back until the whole graph is read, because protobuf fields may come in any
  // order and an initialiser can follow the input it names.
  std::vector<OnnxTensor> declared;
  std::set<std::string> initializers;
  while (!model.done()) {
    int wire = 0;
    if (model.key(&wire) != 7 || wire != 2) {
      model.skip(wire);
      continue;
    }
    hasGraph = true;
    Reader g = model.bytes();
    while (!g.done()) {
      int w = 0;
      const std::uint64_t field = g.key(&w);
      if (field == 5 && w == 2)
        initializers.insert(initializerName(g.bytes()));
      else if (field == 11 && w == 2)
        declared.push_back(readValueInfo(g.bytes()));
      else if (field == 12 && w == 2)
        graph.outputs.push_back(readValueInfo(g.bytes()));
      else
        g.skip(w);
    }
  }
  // Some models also list their weights as graph inputs; dropping the names that have an
  // initialiser leaves the inputs a caller must feed.
  for (auto& input : declared)
    if (initializers.count(input.name) == 0) graph.inputs.push_back(std::move(input));
  if (!hasGraph || graph.inputs.empty() || graph.outputs.empty())
    throw std::runtime_error("ONNX model without a graph, inputs or outputs");
  return graph;
}

}  // namespace trt_standin
