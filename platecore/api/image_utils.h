#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "api/export.h"

namespace ZorvanNumbers {

// Warps the quadrangle (top-left, top-right, bottom-right, bottom-left) of `image` onto a
// size.width x size.height image; bilinear when `linear`, bicubic otherwise; the border is 0.
PLATECORE_API cv::Mat rectifyQuad(const cv::Mat& image, const std::vector<cv::Point2f>& quad, const cv::Size& size,
                                  bool linear);

// Sums of the columns (`byColumns`) or rows of the first channel of an 8-bit image, as a 1 x N float
// row divided by its largest element when that is above 0.
PLATECORE_API cv::Mat projectionProfile(const cv::Mat& image, bool byColumns);

// Draws a 1 x N float profile as bars of value `value`: L rows x N columns when `vertical` (bar i runs
// down column i from row 0), else N rows x L columns (bar i runs right along row i). A bar is
// min(L, round-half-even(L * profile[i])) pixels long.
PLATECORE_API cv::Mat profileImage(const cv::Mat& profile, bool vertical, int length, std::uint8_t value);

// 64-bit FNV-1a hash of "0" followed by about 1000 sampled pixels (the byte of a one-channel pixel, the
// byte sum modulo 256 of a three-channel one; other channel counts add nothing).
PLATECORE_API std::uint64_t imageHash(const cv::Mat& image);

}  // namespace ZorvanNumbers
