#pragma once

#include <vector>

#include "api/export.h"

namespace ZorvanNumbers {

// rand() / RAND_MAX * (b - a) + a: both ends can come out. Uses the C library's generator.
PLATECORE_API float randomFloat(float a, float b);

// a + rand() mod (b - a + 1); a when b < a.
PLATECORE_API int randomInt(int a, int b);

// Indices 0..n-1 ordered by value with a selection sort: position i takes the first smallest (ascending)
// or first largest remaining value, values and indices swapped together.
PLATECORE_API std::vector<int> argsortFloats(std::vector<float> values, bool ascending);

}  // namespace ZorvanNumbers
