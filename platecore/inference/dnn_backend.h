#pragma once

// Runs a network on the CPU with OpenCV's DNN module: the model "<networksDir>/onnx/<name>.onnx".
// The last resort of the back-end chain: it is loaded once constructed, or the constructor throws
// (a missing file: "File not found: <path>"; a file that does not decipher or fails the digest list;
// a model OpenCV cannot read; an input with a zero or negative dimension), every error naming the file.

#include "inference/backend.h"

#include <opencv2/dnn.hpp>

namespace ZorvanNumbers {

class DnnBackend : public Backend {
 public:
  explicit DnnBackend(const NetParams& params);

  // One pass over the whole blob. With output names, `outputs` becomes exactly one matrix per name,
  // in the order of the names; without, the network's last output is appended.
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override;

  cv::dnn::Net net;
};

}  // namespace ZorvanNumbers
