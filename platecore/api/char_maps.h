#pragma once

#include <map>
#include <string>

#include "api/export.h"

namespace ZorvanNumbers {

using PlateCharMap = std::map<char, wchar_t>;

// Digits and the twelve Latin capitals of Russian plates (A B C E H K M P T X Y O), the letters mapped
// to their Cyrillic look-alikes.
PLATECORE_API extern const PlateCharMap RussianPlateCharMap;

// Digits and Latin capitals, each mapped to itself.
PLATECORE_API extern const PlateCharMap LatinPlateCharMap;

// Converts a plate text character by character through `charMap` (RussianPlateCharMap or
// LatinPlateCharMap). A character the map lacks throws std::out_of_range("invalid map<K, T> key").
PLATECORE_API std::wstring transliterateToLocal(const PlateCharMap& charMap, const std::string& text);

}  // namespace ZorvanNumbers
