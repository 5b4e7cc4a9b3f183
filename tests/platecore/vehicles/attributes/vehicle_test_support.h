#pragma once

// Shared by the vehicle attribute tests: a back end that records its input blobs and answers with fixed
// scores, containers around it, frames over test images and a log recorder.

#include "api/frame.h"
#include "api/global_logger.h"
#include "api/vehicle_info.h"
#include "inference/backend.h"
#include "inference/net_container.h"
#include "vehicles/vehicle_networks.h"

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "support/log_recorder.h"

namespace support {

using ZorvanNumbers::NetContainer;

// The five attribute networks' containers of a test, and the recogniser's view of them.
struct AttributeContainers {
  NetContainer<ZorvanNumbers::VehicleInfo> brandModelPoints, brandModelCrop;
  NetContainer<std::string> colorPoints, colorCrop, headlights;

  ZorvanNumbers::VehicleNetworks view() {
    ZorvanNumbers::VehicleNetworks networks;
    networks.brandModelPoints = &brandModelPoints;
    networks.brandModelCrop = &brandModelCrop;
    networks.colorPoints = &colorPoints;
    networks.colorCrop = &colorCrop;
    networks.headlights = &headlights;
    return networks;
  }
};

// Answers every forward pass with the same scores and keeps a copy of each blob it was given.
class ScriptedBackend : public ZorvanNumbers::Backend {
 public:
  explicit ScriptedBackend(std::vector<float> scores)
      : Backend(ZorvanNumbers::NetParams{}), scores_(std::move(scores)) {
    loaded = true;
    kind = ZorvanNumbers::NNPreferredBackend::OPENCV;
  }

  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    blobs.push_back(blob.clone());
    outputs.push_back(cv::Mat(1, static_cast<int>(scores_.size()), CV_32F, scores_.data()).clone());
  }

  std::vector<cv::Mat> blobs;

 private:
  std::vector<float> scores_;
};

// A container of the given input size and labels run by a ScriptedBackend.
template <class Label>
std::shared_ptr<ScriptedBackend> scripted(NetContainer<Label>& net, int width, int height, int channels,
                                          std::vector<Label> labels, std::vector<float> scores) {
  net.params.width = width;
  net.params.height = height;
  net.params.channels = channels;
  net.labels = std::move(labels);
  auto backend = std::make_shared<ScriptedBackend>(std::move(scores));
  net.backend = backend;
  return backend;
}

// Channel c of image 0 of an NCHW blob, as an H x W float image.
inline cv::Mat blobPlane(const cv::Mat& blob, int c) {
  const int height = blob.size[2];
  const int width = blob.size[3];
  return cv::Mat(height, width, CV_32F, const_cast<float*>(blob.ptr<float>(0, c)));
}

// The largest absolute difference between two images of the same size and type.
inline double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// A frame in host memory over `image` (grey or BGR).
inline ZorvanNumbers::Frame hostFrame(cv::Mat& image) {
  using namespace ZorvanNumbers;
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU,
               image.channels() == 1 ? FrameColor::GRAY : FrameColor::BGR, 7);
}

// A test pattern: every pixel a different mix of its coordinates, per channel.
inline cv::Mat pattern(int width, int height, int channels) {
  cv::Mat image(height, width, CV_8UC(channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        image.ptr<uchar>(y)[x * channels + c] = static_cast<uchar>((x * 7 + y * 3 + c * 50) % 256);
  return image;
}

}  // namespace support
