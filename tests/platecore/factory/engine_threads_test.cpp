/*
 * Checks the networks under threads in two ways: an error raised while they load must reach the
 * caller of loadPlateNets, and one loaded NNList must serve several threads at once. The second
 * test computes its answers serially first and then holds the concurrent ones against them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "inference/container_inference.h"
#include "factory/network_loading.h"
#include "kit/test_networks.h"

using namespace ZorvanNumbers;
using ::testing::HasSubstr;

TEST(NNListThreads, OcrNetworksLoadOnTheirOwnThreadsAndTheirErrorsReachTheCaller) {
  NNList russia(0, {PlateCountry::RU}, kit::networksDir(), "", false, 0, NNPreferredBackend::OPENCV);
  loadPlateNets(russia);
  EXPECT_TRUE(russia.ocrNets.at(13) && russia.ocrNets.at(14));

  // The kit has no Armenian character networks.
  NNList armenia(0, {PlateCountry::AM}, kit::networksDir(), "", false, 0, NNPreferredBackend::OPENCV);
  // The exception has to arrive as a runtime_error on this thread, because one that escaped a
  // loading thread would end the process.
  try {
    loadPlateNets(armenia);
    FAIL() << "loaded without the Armenian networks";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("am_1line.onnx"));
  }
  EXPECT_FALSE(armenia.plateNetsLoaded);
}

TEST(ContainerInferenceThreads, ConcurrentCallsGiveTheSerialAnswers) {
  NNList list(0, {}, kit::networksDir(), "", false, 0, NNPreferredBackend::SYNET);
  loadPlateNets(list);
  loadFourPointsNet(list);

  std::vector<cv::Mat> images;
  // A fixed seed gives the same pixels on every run.
  cv::RNG rng(11);
  for (int i = 0; i < 4; ++i) {
    // Sizes grow from 32 x 128 to 44 x 152 (rows x columns), so one call handles images of mixed
    // size.
    cv::Mat image(32 + 4 * i, 128 + 8 * i, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    images.push_back(image);
  }
  const auto types = classify(list.plateTypeNet, images, false, 1.0f / 255);
  const auto corners = forwardImages(list.fourPointsNet, images);

  // Thread t writes only element t and the vector is not resized, so no lock is needed. The counts
  // are read after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> workers;
  workers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        if (classify(list.plateTypeNet, images, false, 1.0f / 255) != types) ++mismatches[t];
        if (forwardImages(list.fourPointsNet, images) != corners) ++mismatches[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
