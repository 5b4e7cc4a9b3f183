/*
 * Looks up a plate's physical size and uses it to reshape plate corners to the reference
 * proportions. The lookup runs from the specific to the general: Russian plate types, then two
 * country groups, then per-country tables with a default. Countries and types are compared by
 * their enum numbers, so renumbering either enum changes the sizes. The resulting size is the
 * divisor in normalizePlateCorners, so neither side may be zero.
 */
#include "vehicles/plate_size.h"

#include <algorithm>
#include <array>

namespace ZorvanNumbers {
namespace {

bool isAmong(int value, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Russian plate layouts with a size of their own; other types follow the country rules.
bool russianTypeSize(int type, cv::Size& size) {
  // When no list matches, size is left untouched and plateSizeMm goes on to the country rules.
  if (isAmong(type, {1, 3, 4, 9, 10, 13, 14, 16, 20, 21, 22, 24, 27}))
    size = {520, 112};
  else if (isAmong(type, {2, 25, 28}))
    size = {290, 170};
  else if (isAmong(type, {6, 7, 8, 12, 15, 17, 23}))
    size = {245, 185};
  else if (isAmong(type, {5, 11}))
    size = {288, 206};
  else if (type == 18)
    size = {268, 228};
  else if (type == 19)
    size = {260, 220};
  else
    return false;
  return true;
}

// European-style plates: 520 x 110 on one line.
bool isGroupA(int country) {
  return isAmong(country, {2,  3,  4,  5,  8,  9,  10, 11, 13, 14, 16, 18, 19, 20, 21, 22, 23, 25,
                           26, 27, 28, 29, 30, 32, 35, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 49});
}

// South American plates: 400 x 130 on one line.
bool isGroupB(int country) { return isAmong(country, {1, 7, 12, 36}); }

// Reached only for codes outside groups A and B; adding one of these codes to a group would make
// its case here unreachable.
cv::Size twoLineSize(int country) {
  switch (country) {
    case 6:   // Brunei Darussalam
    case 17:  // Finland
    case 24:  // Italy
    case 33:  // Mexico
      return {305, 152};
    case 0:  // Armenia
      return {320, 160};
    case 15:  // Egypt
      return {170, 170};
    case 31:  // Myanmar
      return {358, 162};
    default:
      return {290, 170};
  }
}

// The two tables list different countries: 48 has an entry only here, while 0 and 31 have one only
// in twoLineSize and take the default on one line.
cv::Size oneLineSize(int country) {
  switch (country) {
    case 6:  // Brunei Darussalam
      return {216, 76};
    case 15:  // Egypt
      return {350, 170};
    case 17:  // Finland
      return {440, 120};
    case 24:  // Italy
      return {360, 110};
    case 33:  // Mexico
      return {305, 152};
    case 48:  // Viet Nam
      return {520, 110};
    default:
      return {520, 112};
  }
}

// Factor 1 keeps the point, a larger one moves it away from the centre and a smaller one towards
// it.
cv::Point2f stretch(const cv::Point2f& centre, const cv::Point2f& point, float factor) {
  return centre + factor * (point - centre);
}

}  // namespace

cv::Size plateSizeMm(PlateCountry country, RussianNumberType plateType, bool doubleLine) {
  const int code = static_cast<int>(country);
  cv::Size size;
  // Checked first, so a listed Russian type ignores doubleLine; its layout already fixes the size.
  if (country == PlateCountry::RU && russianTypeSize(static_cast<int>(plateType), size)) return size;
  if (isGroupA(code)) return doubleLine ? cv::Size(305, 152) : cv::Size(520, 110);
  if (isGroupB(code)) return doubleLine ? cv::Size(305, 152) : cv::Size(400, 130);
  return doubleLine ? twoLineSize(code) : oneLineSize(code);
}

std::vector<cv::Point2f> normalizePlateCorners(const std::vector<cv::Point2f>& corners, const cv::Size& plateSize) {
  if (plateSize == cv::Size(kReferencePlateWidthMm, kReferencePlateHeightMm)) return corners;
  // For a 290 x 170 plate sx is about 1.793 and sy about 0.659. Corners (0,0), (290,0), (290,170),
  // (0,170) first widen to x from -115 to 405, then shrink to y from 29 to 141, which is 520 x
  // 112. As here, the result may reach outside the frame.
  const float sx = static_cast<float>(kReferencePlateWidthMm) / static_cast<float>(plateSize.width);
  const float sy = static_cast<float>(kReferencePlateHeightMm) / static_cast<float>(plateSize.height);

  const cv::Point2f top = (corners[0] + corners[1]) * 0.5f;
  const cv::Point2f bottom = (corners[2] + corners[3]) * 0.5f;
  const std::array<cv::Point2f, 4> q = {stretch(top, corners[0], sx), stretch(top, corners[1], sx),
                                        stretch(bottom, corners[2], sx), stretch(bottom, corners[3], sx)};

  // The side midpoints come from the widened corners in q, not from the input, so the two steps
  // cannot be swapped or merged for a slanted or tapering plate.
  const cv::Point2f left = (q[0] + q[3]) * 0.5f;
  const cv::Point2f right = (q[1] + q[2]) * 0.5f;
  return {stretch(left, q[0], sy), stretch(right, q[1], sy), stretch(right, q[2], sy), stretch(left, q[3], sy)};
}

}  // namespace ZorvanNumbers
