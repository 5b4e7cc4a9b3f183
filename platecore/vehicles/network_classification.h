#pragma once

// The classification steps every vehicle attribute network shares: an input made on the host (blob)
// or written on the device, one forward pass, and the first output read as one score per class.

#include "image/gpu_image_buffer.h"
#include "inference/backend.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace ZorvanNumbers {

// (output index, score) per network output, in output order unless sorted.
using ScoreList = std::vector<std::pair<int, float>>;

// Scale from 8-bit pixels to the networks' 0..1 inputs.
constexpr double kPixelScale = 1.0 / 255.0;

// Sorts by score, highest first.
void sortScores(ScoreList& scores);

// NCHW float blob of `image` resized to `inputSize` and multiplied by `scale`; channels keep their order.
cv::Mat makeInputBlob(const cv::Mat& image, const cv::Size& inputSize, double scale);

// The first output viewed as one row of values, value i paired with i; empty without outputs.
ScoreList scoresFromOutputs(const std::vector<cv::Mat>& outputs, bool sort);

// Runs the network on a host image (8-bit, one or three channels) under the container's forward lock.
template <class Label>
ScoreList classifyOnHost(NetContainer<Label>& net, const cv::Mat& image, bool sort, double scale) {
  const cv::Mat blob = makeInputBlob(image, cv::Size(net.params.width, net.params.height), scale);
  std::vector<cv::Mat> outputs;
  net.forward(blob, outputs);
  return scoresFromOutputs(outputs, sort);
}

// The device crops, one per network and input kind.
enum class DeviceCrop {
  BrandModelRect,        // grey, the rectangle letterboxed into the placement rectangle
  BrandModelQuadrangle,  // grey, sampled through the transform, plate mask filled
  ColorRect,             // three planes, the rectangle resized
  ColorQuadrangle,       // three planes, sampled through the transform, plate mask filled
  Headlights,            // three planes in RGB order, sampled through the transform
};

// What the device crops read; each uses its own members.
struct DeviceCropArgs {
  cv::Rect source;     // the rectangle crops: the rectangle of the frame
  cv::Rect placement;  // BrandModelRect: where the rectangle goes in the input
  cv::Mat transform;   // the sampled crops: input pixels to frame pixels, 3 x 3 CV_64F
  cv::Rect mask;       // the masked crops: the plate's place in the input
  float scale = static_cast<float>(kPixelScale);
  float fill = 1.0f;  // the masked crops: mask value before scaling
};

// Writes the crop of `image` for a network input of `inputSize` into the back end's device input buffer.
// A crop that needs colour from a grey image is refused (logged and thrown).
void writeDeviceInput(Backend& backend, const GpuImageBuffer& image, DeviceCrop crop, const DeviceCropArgs& args,
                      const cv::Size& inputSize);

// Channel count of a crop's network input.
int deviceCropChannels(DeviceCrop crop);

// Runs the network on a crop of a device image. The caller holds the container's outer lock: the back
// end's single device input buffer is written here and its outputs read after the pass.
template <class Label>
ScoreList classifyOnDevice(NetContainer<Label>& net, const GpuImageBuffer& image, DeviceCrop crop,
                           const DeviceCropArgs& args, bool sort) {
  const cv::Size inputSize(net.params.width, net.params.height);
  writeDeviceInput(*net.backend, image, crop, args, inputSize);
  std::vector<cv::Mat> outputs;
  net.backend->forwardDevice({1, deviceCropChannels(crop), inputSize.height, inputSize.width}, outputs);
  return scoresFromOutputs(outputs, sort);
}

}  // namespace ZorvanNumbers
