/*
 * Turns detector boxes and network corners into integer rectangles and decides which items go on.
 * The corner rules work on the 64-bit rectangle from cornerBounds, and growBoxAroundCorners
 * narrows back to int only after clipping to the frame.
 */
#include "gpu/plate_item_rules.h"

#include "api/pixel_cast.h"
#include "api/rect_utils.h"
#include "plates/plate_type_mapping.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace gpu {

namespace {

constexpr std::size_t kMinCharacters = 4;

// The corners' bounding rectangle with 64-bit sides, so that growing and clipping it cannot overflow.
struct WideRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

WideRect cornerBounds(const std::vector<cv::Point2f>& corners) {
  const cv::Rect box = ZorvanNumbers::cornerBoundingRect(corners);
  return {box.x, box.y, box.width, box.height};
}

}  // namespace

// The width is rounded from the difference, not taken between rounded edges: x1 = 10.4 and x2 =
// 20.6 give 10, where 21 - 10 would give 11.
cv::Rect itemRectOfBox(const ZorvanNumbers::PlateBox& box) {
  return cv::Rect(ZorvanNumbers::roundToInt(box.x1), ZorvanNumbers::roundToInt(box.y1),
                  ZorvanNumbers::roundToInt(box.x2 - box.x1), ZorvanNumbers::roundToInt(box.y2 - box.y1));
}

cv::Rect growBoxAroundCorners(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize) {
  const WideRect box = cornerBounds(corners);
  // inflateRect's arithmetic, widened.
  const auto growX = static_cast<std::int64_t>(static_cast<double>(box.width) * 0.5);
  // Bounds (100, 50, 80, 21) grow by 40 and 14, half on each side, to (80, 43, 120, 35) in a 640 x
  // 480 frame.
  const auto growY = static_cast<std::int64_t>(static_cast<double>(box.height) * 0.7);
  const std::int64_t left = box.x - growX / 2;
  const std::int64_t top = box.y - growY / 2;
  const std::int64_t right = left + box.width + growX;
  const std::int64_t bottom = top + box.height + growY;
  const std::int64_t x = std::max<std::int64_t>(left, 1);
  const std::int64_t y = std::max<std::int64_t>(top, 1);
  const std::int64_t w = std::min<std::int64_t>(frameSize.width - 1, right) - x;
  const std::int64_t h = std::min<std::int64_t>(frameSize.height - 1, bottom) - y;
  if (w < 1 || h < 1) return {};
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

bool cornersInsideFrame(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize) {
  const WideRect r = cornerBounds(corners);
  const std::int64_t x = std::max<std::int64_t>(r.x, 2);
  const std::int64_t y = std::max<std::int64_t>(r.y, 2);
  const std::int64_t w = std::min<std::int64_t>(frameSize.width - 2, r.x + r.width) - x;
  const std::int64_t h = std::min<std::int64_t>(frameSize.height - 2, r.y + r.height) - y;
  // Equal areas: both zero, or (with w <= r.width and h <= r.height) nothing was cut off.
  const bool clippedEmpty = w <= 0 || h <= 0;
  const bool boxEmpty = r.width == 0 || r.height == 0;
  // A box without area passes wherever it lies, as its clipped side is never above 0. Otherwise
  // any cut fails: x = 1 with width 50 starts at 2 and keeps 49.
  if (clippedEmpty || boxEmpty) return clippedEmpty && boxEmpty;
  return w == r.width && h == r.height;
}

bool isReportable(const ZorvanNumbers::GpuPlateItem& item) {
  // Boxes are counted rather than the text's symbols, since the text includes the blank.
  return item.charBoxes.size() >= kMinCharacters && ZorvanNumbers::bestScoreIndex(item.typeScores) != 0;
}

cv::Rect contextRectOf(const cv::Rect& rect, const cv::Size& frameSize) {
  // The minimum of 100 gives small plates some surroundings: 120 x 30 grows by 240 and 100.
  return ZorvanNumbers::inflateRectClipped(
      rect, cv::Size(std::max(100, 2 * rect.width), std::max(100, 2 * rect.height)), frameSize);
}

}  // namespace gpu
