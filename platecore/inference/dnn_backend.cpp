#include "inference/dnn_backend.h"

#include "api/file_utils.h"
#include "api/global_logger.h"
#include "inference/onnx_inputs.h"

#include <exception>
#include <string>

namespace ZorvanNumbers {

DnnBackend::DnnBackend(const NetParams& netParams) : Backend(netParams) {
  const std::string& model = networkFile("onnx/" + params.name + ".onnx");
  const std::string refusal =
      "ONNX network " + joinPath(joinPath(params.networksDir, "onnx"), params.name + ".onnx") + " cannot be loaded: ";
  try {
    net = cv::dnn::readNetFromONNX(model.data(), model.size());
  } catch (const cv::Exception& error) {
    logAndThrow(refusal + error.what());
  }
  // OpenCV takes an input with a zero dimension and fails only in a forward pass.
  std::string badInput;
  try {
    badInput = badOnnxInputDimension(onnxInputs(model));
  } catch (const std::exception& error) {
    badInput = error.what();
  }
  if (!badInput.empty()) logAndThrow(refusal + badInput);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  loaded = true;
  kind = NNPreferredBackend::OPENCV;
}

void DnnBackend::forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
  net.setInput(blob);
  if (params.outputNames.empty()) {
    // forward() without names hands out a view of the network's buffer, which the next pass overwrites.
    outputs.push_back(net.forward().clone());
    return;
  }
  std::vector<cv::String> names(params.outputNames.begin(), params.outputNames.end());
  net.forward(outputs, names);
}

}  // namespace ZorvanNumbers
