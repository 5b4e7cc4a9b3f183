/*
 * Runs one Synet network at one batch size, taking images in NCHW order and giving values back in
 * that order even when the network works in NHWC. init must succeed before predict, since it fixes
 * the layout, batch and input size that setInput checks against. predict then copies the images
 * in, runs the stages in order and gathers the outputs into one vector, with names and sizes kept
 * beside it. The input tensor and that vector are reused by the next call, so one runner serves
 * one call at a time.
 */
#include "inference/synet_runner.h"

#include "api/global_logger.h"

#include <Simd/SimdLib.h>

#include <stdexcept>
#include <string>

namespace ZorvanNumbers {

namespace {

using Tensor = Synet::Tensor<float>;

// The layer that writes a tensor, or null for an input.
const Synet::Layer<float>* producer(const Synet::Network<float>& network, const Tensor* tensor) {
  for (const auto& stage : network.GetStages())
    for (const Tensor* dst : stage.dst)
      if (dst == tensor) return stage.layer;
  return nullptr;
}

}  // namespace

SynetRunner::SynetRunner() : network(std::make_shared<Synet::Network<float>>()) {}

// There are two ways to fail: a model that cannot be used throws, while an input that is not
// four-dimensional or a batch size the network declines returns false.
bool SynetRunner::init(const std::string& model, const std::string& weights, std::int32_t threads,
                       std::int32_t batchSize) {
  SimdSetThreadNumber(static_cast<size_t>(threads));
  if (!network->Load(model.data(), model.size(), weights.data(), weights.size()))
    throw std::runtime_error("Synet refuses the model text or its weights");
  for (const Tensor* input : network->Src())
    for (const size_t dim : input->Shape())
      if (dim == 0) throw std::runtime_error("input " + input->Name() + " has a zero dimension");

  // The first input layer that states a shape decides; without one the layout counts as NCHW.
  nhwc = false;
  for (const auto& layer : network->Layers()) {
    const Synet::LayerParam& param = layer->Param();
    if (param.type() == Synet::LayerTypeInput && !param.input().shape().empty()) {
      nhwc = param.input().shape()[0].format() == Synet::TensorFormatNhwc;
      break;
    }
  }

  if (network->Src().empty() || network->Src()[0]->Count() != 4) return false;
  // Size 1 leaves the model's own batch dimension alone; the real value is read back below.
  if (batchSize > 1) {
    const Tensor& input = *network->Src()[0];
    Synet::Shape shape = input.Shape();
    shape[0] = static_cast<size_t>(batchSize);
    if (!network->Reshape({input.Name()}, {shape})) return false;
  }

  for (const auto& layer : network->Layers()) layer->CompactWeight();

  // Reported as batch, channels, height, width in either layout, so the indices need no test of
  // nhwc.
  const Synet::Shape shape = network->NchwShape();
  batch = shape[0];
  channels = shape[1];
  height = shape[2];
  width = shape[3];
  loaded = true;
  return true;
}

void SynetRunner::resizeInput(std::uint64_t newHeight, std::uint64_t newWidth) {
  const Tensor& input = *network->Src()[0];
  Synet::Shape shape = input.Shape();
  if (nhwc) {
    shape[1] = newHeight;
    shape[2] = newWidth;
  } else {
    shape[2] = newHeight;
    shape[3] = newWidth;
  }
  if (!network->Reshape({input.Name()}, {shape}))
    logAndThrow("Synet network cannot take an input of " + std::to_string(newWidth) + " x " +
                std::to_string(newHeight));
  // Updated after the reshape has succeeded, so the stored size matches the one the network
  // accepted.
  height = newHeight;
  width = newWidth;
}

void SynetRunner::setInput(const cv::Mat& blob, std::int32_t index) {
  // The sign of index is tested before the casts, where a negative would become huge. With batch 4
  // and index 6 the blob needs at least 10 images.
  if (blob.dims != 4 || blob.type() != CV_32F || index < 0 || static_cast<std::uint64_t>(blob.size[1]) != channels ||
      static_cast<std::uint64_t>(blob.size[0]) < static_cast<std::uint64_t>(index) + batch)
    logAndThrow("Synet input blob does not fit the network");
  const auto blobHeight = static_cast<std::uint64_t>(blob.size[2]);
  const auto blobWidth = static_cast<std::uint64_t>(blob.size[3]);
  // Must come before the tensor's shape and data pointer are taken, because a reshape may change
  // both. The new size stays until a blob of another size arrives.
  if (blobHeight != height || blobWidth != width) resizeInput(blobHeight, blobWidth);

  Tensor& input = *network->Src()[0];
  const Synet::Shape& s = input.Shape();
  // The product of the last three dimensions is one image's value count in either layout, so it
  // serves as the step in the NCHW blob.
  const float* src = blob.ptr<float>() + static_cast<size_t>(index) * s[1] * s[2] * s[3];
  float* dst = input.CpuData();
  if (nhwc && s.size() == 4) {
    // Reads the source straight through and scatters it. For height 2, width 2 and 3 channels, the
    // value at c 2, h 1, w 0 is source value 10 and goes to (1 * 2 + 0) * 3 + 2 = 8.
    for (size_t n = 0; n < s[0]; ++n)
      for (size_t c = 0; c < s[3]; ++c)
        for (size_t h = 0; h < s[1]; ++h)
          for (size_t w = 0; w < s[2]; ++w) dst[((n * s[1] + h) * s[2] + w) * s[3] + c] = *src++;
  } else {
    std::copy(src, src + s[0] * s[1] * s[2] * s[3], dst);
  }
}

std::vector<float>& SynetRunner::predict(const cv::Mat& blob, std::int32_t index) {
  setInput(blob, index);
  // The previous mode is saved and put back, so the caller's floating-point handling is the same
  // after the run.
  const SimdBool mode = SimdGetFastMode();
  SimdSetFastMode(SimdTrue);
  for (const auto& stage : network->GetStages()) stage.layer->Forward(stage.src, stage.buf, stage.dst);
  SimdSetFastMode(mode);
  collectOutputs();
  return output;
}

void SynetRunner::collectOutputs() {
  output.clear();
  outputNames.clear();
  outputSizes.clear();
  for (const Tensor* tensor : network->Dst()) {
    const size_t before = output.size();
    const Synet::Shape& s = tensor->Shape();
    const float* data = tensor->CpuData();
    const Synet::Layer<float>* layer = producer(*network, tensor);
    // Detections are rows of 7 values, and a second value of -1 ends the list. Three rows before
    // that mark give 21 values, however many rows the tensor has room for.
    if (s.size() == 4 && s[3] == 7 && layer && layer->Param().type() == Synet::LayerTypeDetectionOutput) {
      for (size_t row = 0; row < s[2] && data[row * 7 + 1] != -1.0f; ++row)
        output.insert(output.end(), data + row * 7, data + row * 7 + 7);
    } else if (tensor->Format() == Synet::TensorFormatNhwc && s.size() == 4) {
      for (size_t n = 0; n < s[0]; ++n)
        for (size_t c = 0; c < s[3]; ++c)
          for (size_t h = 0; h < s[1]; ++h)
            for (size_t w = 0; w < s[2]; ++w) output.push_back(data[((n * s[1] + h) * s[2] + w) * s[3] + c]);
    } else if (tensor->Format() == Synet::TensorFormatNhwc && s.size() == 3) {
      // Moves the last axis to the front: for shape 2 x 3 x 4, all six values with k = 0 come
      // first, then those with k = 1.
      for (size_t k = 0; k < s[2]; ++k)
        for (size_t i = 0; i < s[0]; ++i)
          for (size_t j = 0; j < s[1]; ++j) output.push_back(data[(i * s[1] + j) * s[2] + k]);
    } else if (tensor->Format() == Synet::TensorFormatNhwc && s.size() == 2 && batch == 1) {
      // Transposes, so a 2 x 3 tensor comes out as elements 0, 3, 1, 4, 2, 5. With a larger batch
      // it is copied as it lies.
      for (size_t j = 0; j < s[1]; ++j)
        for (size_t i = 0; i < s[0]; ++i) output.push_back(data[i * s[1] + j]);
    } else {
      output.insert(output.end(), data, data + tensor->Size());
    }
    outputNames.push_back(tensor->Name());
    // Measured from what was appended, not from the shape, since a detection list can be shorter
    // than its tensor. SynetBackend adds these sizes up to find an output.
    outputSizes.push_back(output.size() - before);
  }
}

}  // namespace ZorvanNumbers
