#include "inference/dnn_backend.h"

#include "api/file_utils.h"
#include "inference/enciphered_file.h"

namespace ZorvanNumbers {

DnnBackend::DnnBackend(const NetParams& netParams) : Backend(netParams) {
    const std::string path = joinPath(joinPath(params.networksDir, "onnx"), params.name + ".onnx");
    model = decryptModelFile(path);
    nets.emplace_back(std::vector<int>(), readNet());
    loaded = true;
    kind = NNPreferredBackend::OPENCV;
}

cv::dnn::Net DnnBackend::readNet() const {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(model.data(), model.size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

cv::dnn::Net& DnnBackend::netFor(const cv::Mat& blob) {
    const std::vector<int> shape(blob.size.p, blob.size.p + blob.dims);
    for (auto it = nets.begin(); it != nets.end(); ++it) {
        if (it->first == shape) {
            nets.splice(nets.begin(), nets, it);
            return nets.front().second;
        }
    }
    // The network read at construction takes the first shape.
    if (nets.size() == 1 && nets.front().first.empty()) {
        nets.front().first = shape;
        return nets.front().second;
    }
    if (nets.size() >= kShapesKept) nets.pop_back();
    nets.emplace_front(shape, readNet());
    return nets.front().second;
}

void DnnBackend::forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
    cv::dnn::Net& net = netFor(blob);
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
