#pragma once

// Plate detection over all frames of a GPU batch: every frame is shrunk to 1/2.5 of its size (kept
// within the network's input sizes), made grey and scaled by 1/128 on the device straight into the
// "plate_detector" network's input; frames of
// one size share one forward pass, and each frame's outputs are decoded and merged as by the CPU
// detector. Each size group holds the container's forward lock from writing the input to the last read
// of the outputs, which share the back end's buffers.

#include "gpu/frame_info.h"
#include "inference/device_memory.h"
#include "inference/net_container.h"
#include "plates/plate_box.h"
#include "plates/plate_detector.h"

#include <vector_functions.h>
#include <vector_types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

// The batch positions of the frames of each size (width, height), each list in batch order. Frames of
// one size share a forward pass of the plate detector.
std::map<std::pair<int, int>, std::vector<int>> groupFramesBySize(const std::vector<FrameInfo>& batch);

// The detector's input size for frames of size `frame`: 1/2.5 of it (truncated), shrunk further with its
// proportions kept when beyond the network's largest input, and raised to its smallest input on either
// side, each bound only when `limits` gives one.
cv::Size plateDetectorInputSize(cv::Size frame, const NetParams& limits);

class BatchPlateDetector : public PlateDetector {
 public:
  // One box list per batch frame, in batch order; 0 when done, -1 (with a level 1 message) for an
  // empty batch. `descriptors` is the device array of the frames' views, typed by `channels`.
  int detectBatch(const std::vector<FrameInfo>& batch, const void* descriptors, int channels,
                  std::vector<std::vector<PlateBox>>& boxes, NetContainer<std::string>& plateDetector);

  // One normalised grey plane per listed batch frame into `input`. Throws "Incorrect image format"
  // (logged) for a channel count other than 1, 3 or 4.
  void prepareDetectionBatch(const void* descriptors, const std::vector<int>& frameIndices, int channels, float* input,
                             int2 netSize);

 private:
  GpuMemoryBuffer frameIndices_;
};

}  // namespace ZorvanNumbers
