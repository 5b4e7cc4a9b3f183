#include "gpu/batch_plate_detector.h"

#include "api/global_logger.h"
#include "gpu/frame_views.h"
#include "image/cuda_check.h"
#include "image/image_launchers.h"
#include "inference/backend.h"

#include <cuda_runtime_api.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ZorvanNumbers {

std::map<std::pair<int, int>, std::vector<int>> groupFramesBySize(const std::vector<FrameInfo>& batch) {
  std::map<std::pair<int, int>, std::vector<int>> groups;
  for (std::size_t k = 0; k < batch.size(); ++k)
    groups[{batch[k].buffer->width, batch[k].buffer->height}].push_back(static_cast<int>(k));
  return groups;
}

int BatchPlateDetector::detectBatch(const std::vector<FrameInfo>& batch, const void* descriptors, int channels,
                                    std::vector<std::vector<PlateBox>>& boxes,
                                    NetContainer<std::string>& plateDetector) {
  if (batch.empty()) {
    GlobalLogger::logMessage(LogLevel::Warning, "image is empty ,please check!");
    return -1;
  }
  boxes.assign(batch.size(), {});
  for (const auto& [size, indices] : groupFramesBySize(batch)) {
    const int width = size.first;
    const int height = size.second;
    const int n = static_cast<int>(indices.size());
    const int2 netSize = make_int2(static_cast<int>(width / 2.5), static_cast<int>(height / 2.5));
    // The input buffer holds the network's largest batch and size: larger frames would be written past it.
    const NetParams& limits = plateDetector.params;
    if ((limits.maxBatch > 0 && n > limits.maxBatch) || (limits.maxWidth > 0 && netSize.x > limits.maxWidth) ||
        (limits.maxHeight > 0 && netSize.y > limits.maxHeight))
      logAndThrow(std::to_string(n) + " frames of " + std::to_string(width) + "x" + std::to_string(height) +
                  " exceed the plate detector's largest input, " + std::to_string(limits.maxBatch) + " of " +
                  std::to_string(limits.maxWidth) + "x" + std::to_string(limits.maxHeight));
    // The input is written and the outputs read in the back end's own buffers: no other forward meanwhile.
    std::lock_guard<std::mutex> lock(plateDetector.forwardMutex);
    auto* input = static_cast<float*>(plateDetector.backend->getInputData());
    prepareDetectionBatch(descriptors, indices, channels, input, netSize);
    std::vector<cv::Mat> outputs;
    plateDetector.backend->forwardDeviceUnsafeOutput({n, 1, netSize.y, netSize.x}, outputs);
    setInputSize(netSize.x, netSize.y, width, height);
    const std::size_t scoreCount = outputs.at(0).total() / static_cast<std::size_t>(n);
    const std::size_t boxCount = outputs.at(1).total() / static_cast<std::size_t>(n);
    for (int j = 0; j < n; ++j) {
      const cv::Mat scores(1, static_cast<int>(scoreCount), CV_32F, outputs[0].ptr<float>() + scoreCount * j);
      const cv::Mat regressions(1, static_cast<int>(boxCount), CV_32F, outputs[1].ptr<float>() + boxCount * j);
      std::vector<PlateBox> candidates;
      decodeBoxes(candidates, scores, regressions);
      suppressOverlaps(candidates, boxes[static_cast<std::size_t>(indices[static_cast<std::size_t>(j)])]);
    }
  }
  return 0;
}

void BatchPlateDetector::prepareDetectionBatch(const void* descriptors, const std::vector<int>& frameIndices,
                                               int channels, float* input, int2 netSize) {
  frameIndices_.resize(frameIndices.size());
  cudaCheck(
      cudaMemcpy(frameIndices_.data, frameIndices.data(), frameIndices.size() * sizeof(int), cudaMemcpyHostToDevice));
  const auto* deviceIndices = static_cast<const int*>(frameIndices_.data);
  const bool launched = gpu::withFrameViews(descriptors, channels, [&](auto frames) {
    gpu::launch_batch_2gray_resize_2float(deviceIndices, static_cast<int>(frameIndices.size()), frames, input, netSize,
                                          1.f / 128.f);
  });
  if (!launched) logAndThrow("Incorrect image format");
}

}  // namespace ZorvanNumbers
