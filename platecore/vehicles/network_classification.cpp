#include "vehicles/network_classification.h"

#include "api/global_logger.h"

#include <opencv2/dnn.hpp>

#include <algorithm>

namespace ZorvanNumbers {

void sortScores(ScoreList& scores) {
    std::stable_sort(scores.begin(), scores.end(),
                     [](const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.second > b.second; });
}

cv::Mat makeInputBlob(const cv::Mat& image, const cv::Size& inputSize, double scale) {
    return cv::dnn::blobFromImage(image, scale, inputSize, cv::Scalar(), false, false, CV_32F);
}

ScoreList scoresFromOutputs(const std::vector<cv::Mat>& outputs, bool sort) {
    ScoreList scores;
    if (outputs.empty() || outputs.front().empty())
        return scores;
    cv::Mat values = outputs.front();
    if (values.depth() != CV_32F)
        values.convertTo(values, CV_32F);
    else if (!values.isContinuous())
        values = values.clone();
    const float* data = values.ptr<float>();
    const auto count = static_cast<int>(values.total() * static_cast<std::size_t>(values.channels()));
    scores.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        scores.emplace_back(i, data[i]);
    if (sort)
        sortScores(scores);
    return scores;
}

void writeDeviceInput(Backend&, const GpuImageBuffer&, DeviceCrop, const DeviceCropArgs&, const cv::Size&) {
    // The kernels that crop and convert a frame in device memory into a network input come with the
    // GPU pipeline; until then such frames are refused before the back end is touched.
    logAndThrow("Vehicle attributes of frames in GPU memory are not supported in this build");
}

int deviceCropChannels(DeviceCrop crop) {
    const bool grey = crop == DeviceCrop::BrandModelRect || crop == DeviceCrop::BrandModelQuadrangle;
    return grey ? 1 : 3;
}

}  // namespace ZorvanNumbers
