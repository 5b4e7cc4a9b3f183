#pragma once

// Corner regression with the "four_points" network for a frame held in device memory: the crops are
// cut, made grey and scaled on the device straight into the back end's input (TensorRT only).

#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ZorvanNumbers {

// The four corners (top-left, top-right, bottom-right, bottom-left) of one corner-network output row:
// (x + width a, y + height b) of `rect` for the row's four (a, b) pairs.
std::vector<cv::Point2f> cornersFromRow(const float* row, const cv::Rect& rect);

// The corner network's first output for `plates` plates as continuous 32-bit floats, rows of equal length.
// Throws (logged) when it holds fewer than 8 values per plate or a value that is not finite.
cv::Mat cornerRows(const std::vector<cv::Mat>& outputs, std::size_t plates);

// One corner vector per rectangle of `image` (grey, BGR or BGRA), in chunks of the network's maximal
// batch size; `corners` is replaced. The caller holds the container's outer lock. Throws (logged) when
// the network gives fewer than 8 values per rectangle.
void predictFourPointsGpu(const GpuImageBuffer& image, const std::vector<cv::Rect>& rects,
                          std::vector<std::vector<cv::Point2f>>& corners, NetContainer<std::string>& fourPoints);

}  // namespace ZorvanNumbers
