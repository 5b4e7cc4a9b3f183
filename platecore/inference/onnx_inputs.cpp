/*
 * Walks the protocol-buffer encoding of an ONNX model just far enough to list its real inputs with
 * their dimensions, without a protobuf library. Reader splits a message into fields, and
 * eachMessage hands the nested messages of one field number to a callback, so nesting these calls
 * follows the path from model to graph to input to shape. Fields that are not wanted are still
 * parsed, which is how their length is skipped. Views point into the caller's model bytes, and
 * names are copied out before the result is returned.
 */
#include "inference/onnx_inputs.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

namespace ZorvanNumbers {

namespace {

// Field numbers of onnx.proto.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphInitializer = 5;
constexpr std::uint32_t kGraphInput = 11;
constexpr std::uint32_t kTensorName = 8;
constexpr std::uint32_t kValueInfoName = 1;
constexpr std::uint32_t kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1;
constexpr std::uint32_t kTensorTypeShape = 2;
constexpr std::uint32_t kShapeDim = 1;
constexpr std::uint32_t kDimValue = 1;
constexpr std::uint32_t kDimParam = 2;

// Wire types, the low three bits of a field's key. Others, such as the old group markers, are
// refused by Reader::next.
constexpr std::uint32_t kVarint = 0;
constexpr std::uint32_t kFixed64 = 1;
constexpr std::uint32_t kLengthDelimited = 2;
constexpr std::uint32_t kFixed32 = 5;

[[noreturn]] void malformed() { throw std::runtime_error("the model is not a well-formed ONNX model"); }

// One field of a protocol-buffer message: its number, wire type and either its integer value or
// its bytes.
struct Field {
  std::uint32_t number = 0;
  std::uint32_t wireType = 0;
  std::uint64_t value = 0;
  std::string_view bytes;
};

// Consumes the view from the front and copies nothing, so the bytes must outlive the reader and
// the fields it fills.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest(bytes) {}

  // Reads the next field into `field`; false at the end of the message.
  bool next(Field& field) {
    if (rest.empty()) return false;
    // The key packs number and wire type: 0x3A is 58, so 58 >> 3 gives field 7 and 58 & 7 gives
    // type 2, the model's graph.
    const std::uint64_t key = varint();
    field.number = static_cast<std::uint32_t>(key >> 3);
    field.wireType = static_cast<std::uint32_t>(key & 7);
    if (field.number == 0 || key >> 32 != 0) malformed();
    switch (field.wireType) {
      case kVarint:
        field.value = varint();
        break;
      case kFixed64:
        field.bytes = take(8);
        break;
      case kLengthDelimited: {
        const std::uint64_t length = varint();
        // Compared as 64 bits before the cast, so a huge length cannot be cut down to a small one
        // where size_t is narrower.
        if (length > rest.size()) malformed();
        field.bytes = take(static_cast<std::size_t>(length));
        break;
      }
      case kFixed32:
        field.bytes = take(4);
        break;
      default:
        malformed();
    }
    return true;
  }

 private:
  std::uint64_t varint() {
    std::uint64_t result = 0;
    // Seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300. The loop allows
    // ten bytes, and a tenth that still asks for more is malformed.
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest.empty()) malformed();
      const auto byte = static_cast<std::uint8_t>(rest.front());
      rest.remove_prefix(1);
      result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return result;
    }
    malformed();
  }

  std::string_view take(std::size_t count) {
    if (count > rest.size()) malformed();
    const std::string_view taken = rest.substr(0, count);
    rest.remove_prefix(count);
    return taken;
  }

  std::string_view rest;
};

// Calls `visit` with each length-delimited field `number` of a message.
template <class Visit>
void eachMessage(std::string_view message, std::uint32_t number, Visit visit) {
  // Matches are visited in stored order, so callers that assign keep the last one and callers that
  // append keep them all. A wanted field of another wire type is an error, not skipped.
  Reader reader(message);
  Field field;
  while (reader.next(field))
    if (field.number == number) {
      if (field.wireType != kLengthDelimited) malformed();
      visit(field.bytes);
    }
}

// Stays empty when neither a value nor a name is given. A negative size arrives as a large
// unsigned number, and the cast turns it back, so that badOnnxInputDimension can report it.
std::optional<std::int64_t> dimension(std::string_view message) {
  std::optional<std::int64_t> value;
  Reader reader(message);
  Field field;
  while (reader.next(field)) {
    // The wire type is tested because `field` is reused and its value may be left from an earlier
    // field.
    if (field.number == kDimValue && field.wireType == kVarint) value = static_cast<std::int64_t>(field.value);
    if (field.number == kDimParam) value.reset();  // one of the two: the last one counts
  }
  return value;
}

OnnxInput input(std::string_view message) {
  OnnxInput result;
  Reader reader(message);
  Field field;
  while (reader.next(field)) {
    if (field.wireType != kLengthDelimited) continue;
    if (field.number == kValueInfoName) result.name = std::string(field.bytes);
    if (field.number != kValueInfoType) continue;
    eachMessage(field.bytes, kTypeTensor, [&](std::string_view tensor) {
      eachMessage(tensor, kTensorTypeShape, [&](std::string_view shape) {
        // A later shape replaces an earlier one instead of adding its dimensions to it.
        result.dims.clear();
        eachMessage(shape, kShapeDim, [&](std::string_view dim) { result.dims.push_back(dimension(dim)); });
      });
    });
  }
  return result;
}

std::string tensorName(std::string_view message) {
  std::string name;
  eachMessage(message, kTensorName, [&](std::string_view bytes) { name = std::string(bytes); });
  return name;
}

}  // namespace

// A model without a graph, even an empty string, yields an empty list rather than an error.
std::vector<OnnxInput> onnxInputs(const std::string& model) {
  std::vector<OnnxInput> inputs;
  std::set<std::string, std::less<>> initializers;
  eachMessage(model, kModelGraph, [&](std::string_view graph) {
    eachMessage(graph, kGraphInitializer, [&](std::string_view tensor) { initializers.insert(tensorName(tensor)); });
    eachMessage(graph, kGraphInput, [&](std::string_view value) { inputs.push_back(input(value)); });
  });
  // Done after the whole walk, because fields may be stored in any order and an initializer may
  // follow the input of the same name.
  inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                              [&](const OnnxInput& in) { return initializers.count(in.name) != 0; }),
               inputs.end());
  return inputs;
}

std::string badOnnxInputDimension(const std::vector<OnnxInput>& inputs) {
  for (const OnnxInput& in : inputs)
    for (const auto& dim : in.dims)
      if (dim && *dim <= 0) return "input " + in.name + " has the dimension " + std::to_string(*dim);
  return {};
}

}  // namespace ZorvanNumbers
