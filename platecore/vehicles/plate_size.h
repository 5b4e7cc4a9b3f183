#pragma once

// Physical plate sizes, and how plate corners are brought to the reference plate of 520 x 112 mm
// that the vehicle attribute networks were trained around.

#include "api/enums.h"
#include "api/plate_country.h"

#include <opencv2/core/types.hpp>

#include <vector>

namespace ZorvanNumbers {

// Width and height of the reference plate, millimetres.
constexpr int kReferencePlateWidthMm = 520;
constexpr int kReferencePlateHeightMm = 112;

// Width and height in millimetres of a plate of this country, plate type and line count. The plate type
// counts for Russian plates only; values outside the country list take the sizes of "other" plates
// (290 x 170 two-line, 520 x 112 one-line).
cv::Size plateSizeMm(PlateCountry country, RussianNumberType plateType, bool doubleLine);

// The corners a 520 x 112 mm plate would have if drawn with the same centre lines as the given plate
// of `plateSize` mm: the top and bottom edges are stretched about their midpoints by 520 / width, then the
// left and right edges of that result about theirs by 112 / height. Corners are top-left, top-right,
// bottom-right, bottom-left; exactly four are expected. A 520 x 112 plate is returned unchanged.
std::vector<cv::Point2f> normalizePlateCorners(const std::vector<cv::Point2f>& corners, const cv::Size& plateSize);

}  // namespace ZorvanNumbers
