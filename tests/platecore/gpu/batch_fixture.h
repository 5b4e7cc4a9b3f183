#pragma once

// What the batch-network tests share: an NVIDIA engine over the test networks, one grey frame in
// (emulated) device memory with its view array, plate items on it, and the sizes of the plate-warp
// launches, one launch per chunk of items.

#include "api/recognition_factory.h"
#include "cuda_emu/grid_launch.h"
#include "gpu/gpu_plate_item.h"
#include "image/ptr_step_sz.h"
#include "inference/nn_list.h"
#include "kit/test_networks.h"
#include "plates/plate_type_mapping.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

struct BatchFixture : ::testing::Test {
  BatchFixture() : list(static_cast<NNList&>(*sharedEngine())) {
    cv::Mat image(120, 200, CV_8UC1, cv::Scalar(90));
    image(cv::Rect(40, 40, 120, 30)).setTo(cv::Scalar(220));
    cudaMalloc(&frame, image.total());
    cudaMemcpy(frame, image.data, image.total(), cudaMemcpyHostToDevice);
    const gpu::PtrStepSz<unsigned char> view{static_cast<unsigned char*>(frame), image.step[0], image.cols, image.rows};
    cudaMalloc(&views, sizeof(view));
    cudaMemcpy(views, &view, sizeof(view), cudaMemcpyHostToDevice);
    cuda_emu::setLaunchObserver([this](const std::string& name, dim3 grid, dim3) {
      if (name.find("kern_2gray_warp_2float_batch") == std::string::npos) return;
      std::lock_guard<std::mutex> lock(mutex);
      warps.push_back(static_cast<int>(grid.z));
    });
  }
  ~BatchFixture() override {
    cuda_emu::setLaunchObserver(nullptr);
    cudaFree(views);
    cudaFree(frame);
  }

  // One engine for the whole run: building it is the slow part.
  static std::shared_ptr<IInferenceEngine> sharedEngine() {
    static const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
        {PlateCountry::RU}, 1, kit::networksDir(), "", NNPreferredBackend::NVIDIA, 0, false);
    return engine;
  }

  static int typeId(const std::string& name) {
    const std::vector<std::string> names = plateTypeNames();
    for (std::size_t i = names.size(); i-- > 0;)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }

  // `count` items on the bright plate of the frame, the best of their type scores `type`.
  static std::vector<GpuPlateItem> items(int count, int type) {
    GpuPlateItem item;
    item.rect = cv::Rect(40, 40, 120, 30);
    item.corners = {{40, 40}, {160, 40}, {160, 70}, {40, 70}};
    item.typeScores = {{0.1f, 0}, {0.9f, type}};
    item.plateImage = cv::Mat(32, 128, CV_8UC1, cv::Scalar(128));
    return std::vector<GpuPlateItem>(static_cast<std::size_t>(count), item);
  }

  std::vector<int> takeWarps() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(warps, {});
  }

  NNList& list;
  void* frame = nullptr;
  void* views = nullptr;
  std::mutex mutex;
  std::vector<int> warps;
};

}  // namespace ZorvanNumbers
