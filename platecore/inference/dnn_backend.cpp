#include "inference/dnn_backend.h"

#include "api/file_utils.h"
#include "inference/enciphered_file.h"

namespace ZorvanNumbers {

DnnBackend::DnnBackend(const NetParams& netParams) : Backend(netParams) {
    const std::string path = joinPath(joinPath(params.networksDir, "onnx"), params.name + ".onnx");
    const std::string model = decryptModelFile(path);
    net = cv::dnn::readNetFromONNX(model.data(), model.size());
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
