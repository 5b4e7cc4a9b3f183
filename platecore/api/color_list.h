#pragma once

#include "api/export.h"

#include <string>
#include <vector>

namespace ZorvanNumbers {

// The vehicle colour names the colour recogniser answers with, a new vector at each call:
// "Unknown", "Beige", "Yellow", "Blue", "Purple", "Red", "Orange", "Brown", "Green",
// "White", "Black", "Gray".
PLATECORE_API std::vector<std::string> getColorList();

}  // namespace ZorvanNumbers
