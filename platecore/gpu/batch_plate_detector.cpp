/*
 * Finds plates in a batch of frames held on the device. One forward pass has a single input size,
 * so detectBatch groups the frames by size and, for each group, prepares the input, runs the
 * network and splits its two outputs into one row per frame. setInputSize is called anew for each
 * group before its rows are decoded, as the sizes change between groups. The boxes end up at each
 * frame's position in the batch, whatever the order of the groups.
 */
#include "gpu/batch_plate_detector.h"

#include "api/global_logger.h"
#include "gpu/frame_views.h"
#include "image/cuda_check.h"
#include "image/image_launchers.h"
#include "inference/backend.h"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ZorvanNumbers {

// The lists hold positions in the batch, in ascending order. If frames 0 and 2 are 1920x1080 and
// frame 1 is 1280x720, the result is 1280x720 with [1], then 1920x1080 with [0, 2]. Each frame's
// buffer must be set.
std::map<std::pair<int, int>, std::vector<int>> groupFramesBySize(const std::vector<FrameInfo>& batch) {
  std::map<std::pair<int, int>, std::vector<int>> groups;
  for (std::size_t k = 0; k < batch.size(); ++k)
    groups[{batch[k].buffer->width, batch[k].buffer->height}].push_back(static_cast<int>(k));
  return groups;
}

// Divides the frame by 2.5 and shrinks it further by one common factor if it exceeds a maximum,
// which keeps the proportions up to rounding. 1920x1080 gives 768x432; with a maxWidth of 512 and
// no height limit the factor is 2/3 and the result 512x288. A maximum of zero or less is not
// applied.
cv::Size plateDetectorInputSize(cv::Size frame, const NetParams& limits) {
  double width = static_cast<int>(frame.width / 2.5);
  double height = static_cast<int>(frame.height / 2.5);
  double scale = 1.0;
  if (limits.maxWidth > 0 && width > limits.maxWidth) scale = std::min(scale, limits.maxWidth / width);
  if (limits.maxHeight > 0 && height > limits.maxHeight) scale = std::min(scale, limits.maxHeight / height);
  if (scale < 1.0) {
    width = std::round(width * scale);
    height = std::round(height * scale);
    if (limits.maxWidth > 0) width = std::min<double>(width, limits.maxWidth);
    if (limits.maxHeight > 0) height = std::min<double>(height, limits.maxHeight);
  }
  // The minimums are applied last and to each side alone, so they win over the maximums and can
  // change the proportions.
  return {std::max(static_cast<int>(width), limits.minWidth), std::max(static_cast<int>(height), limits.minHeight)};
}

int BatchPlateDetector::detectBatch(const std::vector<FrameInfo>& batch, const void* descriptors, int channels,
                                    std::vector<std::vector<PlateBox>>& boxes,
                                    NetContainer<std::string>& plateDetector) {
  // Returns before boxes is touched, so the caller's old contents remain after -1.
  if (batch.empty()) {
    GlobalLogger::logMessage(LogLevel::Warning, "image is empty ,please check!");
    return -1;
  }
  // Gives each frame a list of its own and drops earlier results; a frame without plates keeps an
  // empty list.
  boxes.assign(batch.size(), {});
  for (const auto& [size, indices] : groupFramesBySize(batch)) {
    const int width = size.first;
    const int height = size.second;
    const int n = static_cast<int>(indices.size());
    const cv::Size inputSize = plateDetectorInputSize(cv::Size(width, height), plateDetector.params);
    const int2 netSize = make_int2(inputSize.width, inputSize.height);
    // The input buffer holds the network's largest batch: more frames would be written past it.
    const NetParams& limits = plateDetector.params;
    // The limit counts per size group, not per batch: with a largest batch of 4, six frames in two
    // sizes of three each pass.
    if (limits.maxBatch > 0 && n > limits.maxBatch)
      logAndThrow(std::to_string(n) + " frames of " + std::to_string(width) + "x" + std::to_string(height) +
                  " exceed the plate detector's largest batch, " + std::to_string(limits.maxBatch));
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
      // Both Mats wrap row j of the outputs without copying, so they must be used up while the
      // lock is held.
      const cv::Mat scores(1, static_cast<int>(scoreCount), CV_32F, outputs[0].ptr<float>() + scoreCount * j);
      const cv::Mat regressions(1, static_cast<int>(boxCount), CV_32F, outputs[1].ptr<float>() + boxCount * j);
      std::vector<PlateBox> candidates;
      decodeBoxes(candidates, scores, regressions);
      // j counts within the group and indices[j] leads back to the batch: in the group [0, 2], j =
      // 1 writes to boxes[2].
      suppressOverlaps(candidates, boxes[static_cast<std::size_t>(indices[static_cast<std::size_t>(j)])]);
    }
  }
  return 0;
}

void BatchPlateDetector::prepareDetectionBatch(const void* descriptors, const std::vector<int>& frameIndices,
                                               int channels, float* input, int2 netSize) {
  // The kernel takes the frame indices from device memory. Their order decides the order of the
  // input planes, and detectBatch relies on it when it assigns output row j to indices[j].
  frameIndices_.resize(frameIndices.size());
  cudaCheck(
      cudaMemcpy(frameIndices_.data, frameIndices.data(), frameIndices.size() * sizeof(int), cudaMemcpyHostToDevice));
  const auto* deviceIndices = static_cast<const int*>(frameIndices_.data);
  const bool launched = gpu::withFrameViews(descriptors, channels, [&](auto frames) {
    gpu::launch_batch_2gray_resize_2float(deviceIndices, static_cast<int>(frameIndices.size()), frames, input, netSize,
                                          1.f / 128.f);
  });
  // Without this check a channel count that withFrameViews does not accept would let the network
  // run on whatever the input buffer held before.
  if (!launched) logAndThrow("Incorrect image format");
}

}  // namespace ZorvanNumbers
