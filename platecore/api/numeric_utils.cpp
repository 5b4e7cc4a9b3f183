/*
 * Draws random numbers from the C library's shared generator and ranks floats by value.
 */
#include "api/numeric_utils.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace ZorvanNumbers {

float randomFloat(float a, float b) {
  return static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX) * (b - a) + a;
}

int randomInt(int a, int b) {
  // Computed in 64 bits because the span from INT_MIN to INT_MAX is 4294967296, more than an int
  // holds.
  const std::int64_t span = static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a) + 1;
  if (span <= 0) return a;
  return static_cast<int>(a + static_cast<std::int64_t>(std::rand()) % span);
}

std::vector<int> argsortFloats(std::vector<float> values, bool ascending) {
  std::vector<int> indices(values.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      // The strict comparison picks the first of equal values, yet the swaps can reorder ties: {2,
      // 2, 1} ascending gives indices 2, 1, 0.
      if (ascending ? values[j] < values[best] : values[j] > values[best]) best = j;
    }
    std::swap(values[i], values[best]);
    std::swap(indices[i], indices[best]);
  }
  return indices;
}

}  // namespace ZorvanNumbers
