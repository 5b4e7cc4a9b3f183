#pragma once

// The geometric rules and the report gate the GPU processor applies to the plate items of a batch.
// Corners far outside the int range (a network may put them anywhere) saturate instead of overflowing.

#include "gpu/gpu_plate_item.h"
#include "plates/plate_box.h"

#include <opencv2/core.hpp>

#include <vector>

namespace gpu {

// The detector's box as an item rectangle: x1, y1, x2 - x1, y2 - y1, each rounded half to even.
cv::Rect itemRectOfBox(const ZorvanNumbers::PlateBox& box);

// The corners' bounding rectangle grown by half its width and 0.7 of its height (each truncated), then
// clipped one pixel inside a frame of `frameSize`; (0, 0, 0, 0) when nothing is left.
cv::Rect growBoxAroundCorners(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize);

// True when the corners' bounding rectangle lies inside the frame less a two-pixel border. No corners
// count as inside.
bool cornersInsideFrame(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize);

// An item is reported when at least four characters were read and its best plate type is not 0 (no plate).
bool isReportable(const ZorvanNumbers::GpuPlateItem& item);

// The plate's surroundings: `rect` grown by (max(100, 2 x width), max(100, 2 x height)), clipped to the
// frame; (0, 0, 0, 0) when nothing is left.
cv::Rect contextRectOf(const cv::Rect& rect, const cv::Size& frameSize);

}  // namespace gpu
