#pragma once

#include <cstdint>

namespace ZorvanNumbers {

// A point in frame pixels.
struct ZNPoint {
  std::int32_t x;
  std::int32_t y;
};

// A point with sub-pixel precision.
struct ZNPoint2f {
  float x;
  float y;
};

// An axis-aligned rectangle in frame pixels; (x, y) is the top-left corner.
struct ZNRect {
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
};

inline bool operator==(const ZNPoint& a, const ZNPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const ZNPoint& a, const ZNPoint& b) { return !(a == b); }

inline bool operator==(const ZNRect& a, const ZNRect& b) {
  return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y;
}
inline bool operator!=(const ZNRect& a, const ZNRect& b) { return !(a == b); }

}  // namespace ZorvanNumbers
