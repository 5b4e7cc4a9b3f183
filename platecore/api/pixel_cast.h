#pragma once

#include <climits>
#include <cmath>

namespace ZorvanNumbers {

// Double to int conversions for pixel and road coordinates that may come out of a projection or a
// network as infinite, NaN or far outside the int range: NaN gives 0, the rest saturates.

inline int truncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

inline int roundToInt(double value) { return truncateToInt(std::nearbyint(value)); }

}  // namespace ZorvanNumbers
