// Runs an engine's ONNX model with OpenCV's DNN module on host memory.
#pragma once

#include <opencv2/dnn.hpp>

#include <map>
#include <string>
#include <vector>

namespace trt_standin {

class OnnxRunner {
 public:
  // Throws (cv::Exception or std::runtime_error) when OpenCV cannot read the model or an output is
  // not the output of one of its layers.
  OnnxRunner(const std::string& onnx, std::vector<std::string> inputNames, std::vector<std::string> outputNames);

  // The output shapes, in output order, for inputs of the given shapes (in input order); runs the
  // network once for each new input size.
  std::vector<std::vector<int>> outputShapes(const std::vector<std::vector<int>>& inputShapes);

  // One pass; the outputs in output order.
  std::vector<cv::Mat> run(const std::vector<cv::Mat>& inputs);

 private:
  cv::dnn::Net net_;
  std::vector<std::string> inputNames_;
  std::vector<std::string> outputNames_;
  std::map<std::vector<std::vector<int>>, std::vector<std::vector<int>>> probed_;  // by one-image input shapes
};

}  // namespace trt_standin
