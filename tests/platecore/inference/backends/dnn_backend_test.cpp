/*
 * Drives the OpenCV DNN back end directly, without the container and its fallbacks, on the kit's
 * "type" network and on small generated models. The first two tests pin down how forward fills the
 * caller's vector and that its outputs outlive a later pass on the same back end. The last one
 * checks which declared input shapes the constructor accepts.
 */
#include "inference/dnn_backend.h"

#include "support/onnx_test_model.h"
#include "backend_test_support.h"

#include <gtest/gtest.h>

using namespace ZorvanNumbers;
using support::NetworksDir;

TEST(DnnBackend, RunsAWholeBatchInOnePassAndKeepsEarlierOutputs) {
  NetworksDir dir;
  dir.copy("type", true, false);
  DnnBackend dnn(support::params(dir.str(), "type", {"18"}, {}, NNPreferredBackend::OPENCV));
  EXPECT_TRUE(dnn.loaded);
  EXPECT_EQ(dnn.kind, NNPreferredBackend::OPENCV);

  std::vector<cv::Mat> first;
  dnn.forward(support::randomBlob({5, 1, 32, 128}, 1), first);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].size[0], 5);
  EXPECT_EQ(first[0].total(), 5u * 88u);
  // A plain cv::Mat copy would share its buffer with first[0] and change along with it, so the
  // comparison below needs a clone.
  const cv::Mat kept = first[0].clone();

  std::vector<cv::Mat> second;
  dnn.forward(support::randomBlob({5, 1, 32, 128}, 2), second);
  EXPECT_EQ(support::maxDifference(first[0], kept), 0.0) << "the next pass changed an earlier output";
}

TEST(DnnBackend, WithoutOutputNamesAppendsTheLastOutput) {
  NetworksDir dir;
  dir.copy("type", true, false);
  DnnBackend dnn(support::params(dir.str(), "type", {}, {}, NNPreferredBackend::OPENCV));
  // The vector starts with one empty matrix: size 2 after the pass shows that the output was added
  // at index 1 and the existing element was left in place.
  std::vector<cv::Mat> outputs(1);
  dnn.forward(support::randomBlob({2, 1, 32, 128}, 1), outputs);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1].total(), 2u * 88u);
  const cv::Mat kept = outputs[1].clone();
  dnn.forward(support::randomBlob({2, 1, 32, 128}, 2), outputs);
  EXPECT_EQ(support::maxDifference(outputs[1], kept), 0.0) << "the next pass changed an earlier output";
}

TEST(DnnBackend, RefusesAnInputWithADimensionBelowOneByNameAndTakesDynamicOnes) {
  using support::OnnxDim;
  // An empty message marks a shape that must load. A dimension given by name is accepted, while
  // the number -1 is refused just as 0 is.
  const std::vector<std::pair<std::vector<OnnxDim>, std::string>> cases = {
      {{1, 0, 4, 4}, "input x has the dimension 0"},
      {{std::string("batch"), 3, 4, 0}, "input x has the dimension 0"},
      {{-1, 3, 4, 4}, "input x has the dimension -1"},
      {{std::string("batch"), 3, std::string("h"), std::string("w")}, ""},
      {{2, 3, 4, 4}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    NetworksDir dir;
    dir.writeEnciphered("onnx/relu.onnx", support::onnxReluModel(c.first));
    support::LogRecorder log;
    const NetParams p = support::params(dir.str(), "relu", {"y"}, {}, NNPreferredBackend::OPENCV);
    if (c.second.empty()) {
      DnnBackend dnn(p);
      std::vector<cv::Mat> outputs;
      dnn.forward(support::randomBlob({2, 3, 4, 4}), outputs);
      ASSERT_EQ(outputs.size(), 1u);
      EXPECT_EQ(outputs[0].total(), 2u * 3u * 4u * 4u);
      continue;
    }
    const std::string expected = "ONNX network " + dir.file("onnx/relu.onnx") + " cannot be loaded: " + c.second;
    try {
      DnnBackend dnn(p);
      FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), expected);
      ASSERT_FALSE(log.lines.empty());
      EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, expected));
    }
  }
}
