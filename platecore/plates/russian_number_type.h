#pragma once

#include <string>

#include "api/enums.h"

namespace ZorvanNumbers {

// Classifies a Russian plate text by its digit layout, line count (1 or 2) and
// inverse flag; 0 when no known layout matches.
RussianNumberType russianNumberTypeFromText(const std::string& text, int lines, bool inverse);

// One character per byte of the text: '1' for an ASCII digit, '0' otherwise.
std::string digitMask(const std::string& text);

}  // namespace ZorvanNumbers
