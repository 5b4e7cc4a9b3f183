/*
 * Checks how the declared inputs of an ONNX model are read from its raw bytes, and the dimension
 * check that runs on that result. The bytes come from fixture files or from a generated model with
 * the input x. A dimension without a fixed size is read as nullopt, and malformed bytes end in a
 * runtime_error.
 */
#include "inference/onnx_inputs.h"

#include "kit/test_networks.h"
#include "support/onnx_test_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

using namespace ZorvanNumbers;
using support::onnxReluModel;

namespace {

using Dims = std::vector<std::optional<std::int64_t>>;

// A file that cannot be opened gives an empty string, which onnxInputs reads as no inputs, so the
// callers' size assertions stop the test.
std::string plainModel(const std::string& name) {
  std::ifstream in(kit::plainNetworksDir() + "/onnx/" + name + ".onnx", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(OnnxInputs, ReadsTheDeclaredInputsOfModelsWrittenByOnnx) {
  const auto type = onnxInputs(plainModel("type"));
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(type[0].name, "input.1");
  EXPECT_EQ(type[0].dims, (Dims{std::nullopt, 1, 32, 128}));

  const auto detector = onnxInputs(plainModel("plate_detector"));
  ASSERT_EQ(detector.size(), 1u);
  EXPECT_EQ(detector[0].dims, (Dims{std::nullopt, 1, std::nullopt, std::nullopt}));
  EXPECT_EQ(badOnnxInputDimension(detector), "");

  const auto car = onnxInputs(plainModel("car_detector"));
  ASSERT_EQ(car.size(), 1u);
  EXPECT_EQ(car[0].dims, (Dims{1, 3, 512, 512}));
}

TEST(OnnxInputs, OnlyFixedDimensionsBelowOneAreRefused) {
  // An empty text means the shape is accepted. Named dimensions have no number to compare, so
  // {batch, 3, 0, 4} is refused for its 0 alone.
  const std::vector<std::pair<std::vector<support::OnnxDim>, std::string>> cases = {
      {{1, 3, 4, 4}, ""},
      {{std::string("batch"), 3, std::string("h"), std::string("w")}, ""},
      {{1, 0, 4, 4}, "input x has the dimension 0"},
      {{std::string("batch"), 3, 0, 4}, "input x has the dimension 0"},
      {{-1, 3, 4, 4}, "input x has the dimension -1"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(badOnnxInputDimension(onnxInputs(onnxReluModel(c.first))), c.second);
  }
}

TEST(OnnxInputs, InputsThatAreInitializersAreLeftOut) {
  using support::protoBytes;
  using support::protoInt;
  // Older models list their weights among the inputs; an empty weight is not an input to check.
  const std::string weight = protoBytes(5, protoInt(1, 0) + protoInt(2, 1) + protoBytes(8, "w")) +
                             protoBytes(11, support::onnxValueInfo("w", {0}));
  // The weight w is both an initializer and an input of dimension 0, so keeping it would give two
  // inputs here.
  const auto inputs = onnxInputs(onnxReluModel({1, 3, 4, 4}, weight));
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].name, "x");
}

TEST(OnnxInputs, MalformedBytesThrow) {
  const std::string model = onnxReluModel({1, 3, 4, 4});
  // Strings holding a zero byte need the explicit length, or the constructor would stop at that
  // byte.
  const std::vector<std::string> cases = {
      model.substr(0, model.size() - 3),           // cut inside the opset
      model.substr(0, 20),                         // cut inside the graph
      std::string("\x3a\xff\xff\xff\xff\x0f", 6),  // a graph longer than the bytes
      std::string(11, '\xff'),                     // a varint of more than ten bytes
      std::string("\x0b\x00", 2),                  // a group
      std::string("\x00\x00", 2),                  // field number 0
  };
  for (const std::string& bytes : cases) EXPECT_THROW(onnxInputs(bytes), std::runtime_error) << bytes.size();
  // Zero bytes are a valid message without fields, so nothing is thrown.
  EXPECT_TRUE(onnxInputs("").empty());
}
