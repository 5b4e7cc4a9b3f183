#include "inference/dnn_backend.h"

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
  const cv::Mat kept = first[0].clone();

  std::vector<cv::Mat> second;
  dnn.forward(support::randomBlob({5, 1, 32, 128}, 2), second);
  EXPECT_EQ(support::maxDifference(first[0], kept), 0.0) << "the next pass changed an earlier output";
}

TEST(DnnBackend, WithoutOutputNamesAppendsTheLastOutput) {
  NetworksDir dir;
  dir.copy("type", true, false);
  DnnBackend dnn(support::params(dir.str(), "type", {}, {}, NNPreferredBackend::OPENCV));
  std::vector<cv::Mat> outputs(1);
  dnn.forward(support::randomBlob({2, 1, 32, 128}, 1), outputs);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1].total(), 2u * 88u);
  const cv::Mat kept = outputs[1].clone();
  dnn.forward(support::randomBlob({2, 1, 32, 128}, 2), outputs);
  EXPECT_EQ(support::maxDifference(outputs[1], kept), 0.0) << "the next pass changed an earlier output";
}
