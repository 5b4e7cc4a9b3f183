#pragma once

// Runs a network on the CPU with OpenCV's DNN module: the model "<networksDir>/onnx/<name>.onnx".
// The last resort of the back-end chain: it is loaded once constructed, or the constructor throws
// (a missing file: "File not found: <path>"; a file that does not decipher; a model OpenCV cannot read).
// OpenCV sets a network up again whenever its input shape changes; so that callers alternating between
// shapes (a detector over images of several sizes) pay that once per shape, the backend keeps one network
// per input shape, up to kShapesKept, the least recently used given up first.

#include "inference/backend.h"

#include <opencv2/dnn.hpp>

#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

class DnnBackend : public Backend {
 public:
    static constexpr std::size_t kShapesKept = 40;

    explicit DnnBackend(const NetParams& params);

    // One pass over the whole blob. With output names, `outputs` becomes exactly one matrix per name,
    // in the order of the names; without, the network's last output is appended.
    void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override;

 private:
    cv::dnn::Net readNet() const;
    // The network set up for this input shape, made when new; most recently used first.
    cv::dnn::Net& netFor(const cv::Mat& blob);

    std::string model;  // the deciphered model, for the networks of further shapes
    std::list<std::pair<std::vector<int>, cv::dnn::Net>> nets;
};

}  // namespace ZorvanNumbers
