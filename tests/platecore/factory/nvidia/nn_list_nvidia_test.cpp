#include "api/recognition_factory.h"
#include "inference/nn_list.h"
#include "inference/tensorrt_backend.h"
#include "kit/test_networks.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZorvanNumbers;

namespace {

// On a device an NVIDIA engine loads every plate network on TensorRT.
TEST(NNListNvidia, PlateEngineRunsEveryNetworkOnTensorrt) {
  const auto list = std::dynamic_pointer_cast<NNList>(ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 0, kit::networksDir(), "", NNPreferredBackend::NVIDIA, 0, false));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->plateNetsLoaded);
  EXPECT_TRUE(list->fourPointsLoaded);
  EXPECT_TRUE(list->usesBackendEverywhere(NNPreferredBackend::NVIDIA));
  EXPECT_TRUE(std::dynamic_pointer_cast<TensorrtBackend>(list->plateDetectorNet.backend));
  list->start();
  list->stop();
}

// A device index the machine does not have is refused as a machine without a device is, before any
// network is loaded.
TEST(NNListNvidia, EngineOnADeviceTheMachineDoesNotHaveIsRefused) {
  try {
    ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU}, 0, kit::networksDir(), "",
                                                   NNPreferredBackend::NVIDIA, 2, false);
    FAIL() << "built";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "NVIDIA backend needs CUDA device 2, but the machine has 2");
  }
}

}  // namespace
