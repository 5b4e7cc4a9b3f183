#pragma once

// Corner regression of plate rectangles with the "four_points" network. Each pass crops the
// rectangles, regresses the four corners (top-left, top-right, bottom-right, bottom-left) on the crops
// and replaces every rectangle by the bounding box of its corners grown by half its width and 0.7 of
// its height, clipped to the frame; so a second pass regresses again on a crop centred on the first
// estimate.

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "image/gpu_image_buffer.h"
#include "inference/net_container.h"

namespace ZorvanNumbers {

// The rectangle a pass crops next: the bounding box of `corners`, grown by (floor(0.5 w), floor(0.7 h))
// of that box (half on each side) and clipped to `frameSize`; (0, 0, 0, 0) when nothing is left.
cv::Rect growAroundCorners(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize);

// Four corners per rectangle, in frame pixels, after `passes` passes, and the rectangles grown around
// them. `frame` is an 8-bit grey or BGR image; each pass holds the network's outer lock.
// A rectangle whose crop is empty (its earlier corners lay outside the frame) is not run again: it
// keeps its earlier corners (at first the rectangle's own) and an empty rectangle.
// A frame in device memory (an empty `frame`, `gpuFrame` holding it) is read on the device; its
// network must run on TensorRT.
void refinePlateCorners(const cv::Mat& frame, const GpuImageBuffer& gpuFrame, NetContainer<std::string>& fourPoints,
                        const std::vector<cv::Rect>& rects, std::vector<std::vector<cv::Point2f>>& corners,
                        std::vector<cv::Rect>& refinedRects, const size_t& passes);

// refinePlateCorners for one rectangle.
void locatePlateCorners(const cv::Mat& frame, const GpuImageBuffer& gpuFrame, const cv::Rect& rect,
                        NetContainer<std::string>& fourPoints, const size_t& passes, std::vector<cv::Point2f>& corners,
                        cv::Rect& refinedRect);

}  // namespace ZorvanNumbers
