/*
 * Loads an ONNX model from memory and runs it on the CPU, both for real passes and to learn output
 * shapes. The constructor ties the network to fixed input and output names, whose order governs
 * the order of every vector passed in or returned. outputShapes sends zero-filled inputs through
 * run and remembers the result in probed_. Both methods change the shared net_, so calls on one
 * runner must not overlap.
 */
#include "onnx_runner.h"

#include <stdexcept>

namespace trt_standin {

OnnxRunner::OnnxRunner(const std::string& onnx, std::vector<std::string> inputNames,
                       std::vector<std::string> outputNames)
    : net_(cv::dnn::readNetFromONNX(onnx.data(), onnx.size())),
      inputNames_(std::move(inputNames)),
      outputNames_(std::move(outputNames)) {
  net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  for (const std::string& name : outputNames_)
    if (net_.getLayerId(name) < 0) throw std::runtime_error("output " + name + " is not the output of a layer");
}

// OpenCV's static shape inference does not follow every ONNX reshape, so the shapes come from a pass
// of one image of each input size; the leading (batch) dimension of each output is then the batch.
std::vector<std::vector<int>> OnnxRunner::outputShapes(const std::vector<std::vector<int>>& inputShapes) {
  std::vector<std::vector<int>> single = inputShapes;
  for (auto& shape : single)
    if (!shape.empty()) shape[0] = 1;
  // The key has its leading dimension set to 1, so inputs of 4x3x640x640 and 8x3x640x640 share one
  // probe.
  auto cached = probed_.find(single);
  if (cached == probed_.end()) {
    std::vector<cv::Mat> inputs;
    for (const auto& shape : single)
      inputs.push_back(cv::Mat::zeros(static_cast<int>(shape.size()), shape.data(), CV_32F));
    std::vector<std::vector<int>> shapes;
    for (const cv::Mat& out : run(inputs)) shapes.emplace_back(out.size.p, out.size.p + out.dims);
    cached = probed_.emplace(single, std::move(shapes)).first;
  }
  std::vector<std::vector<int>> result = cached->second;
  // The batch comes from the first input. With a batch of 4, a probed output of 1x100 becomes
  // 4x100, while one whose leading dimension is not 1 is kept.
  const int batch = inputShapes.empty() || inputShapes[0].empty() ? 1 : inputShapes[0][0];
  for (auto& shape : result)
    if (!shape.empty() && shape[0] == 1) shape[0] = batch;
  return result;
}

std::vector<cv::Mat> OnnxRunner::run(const std::vector<cv::Mat>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) net_.setInput(inputs[i], inputs.size() == 1 ? "" : inputNames_[i]);
  std::vector<cv::Mat> outputs;
  net_.forward(outputs, std::vector<cv::String>(outputNames_.begin(), outputNames_.end()));
  return outputs;
}

}  // namespace trt_standin
