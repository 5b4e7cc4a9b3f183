/*
 * Holds two fixed character tables and converts plate text to wide characters through whichever
 * table the caller passes. The conversion is strict: one unmapped character ends it with an
 * exception, and no partial text is returned.
 */
#include "api/char_maps.h"

#include <sstream>

#include "api/table_lookup.h"

namespace ZorvanNumbers {

// The letters are written as escapes because the Cyrillic forms look the same as the Latin keys.
const PlateCharMap RussianPlateCharMap = {
    {'0', L'0'},      {'1', L'1'},      {'2', L'2'},      {'3', L'3'},      {'4', L'4'},      {'5', L'5'},
    {'6', L'6'},      {'7', L'7'},      {'8', L'8'},      {'9', L'9'},      {'A', L'\u0410'}, {'B', L'\u0412'},
    {'C', L'\u0421'}, {'E', L'\u0415'}, {'H', L'\u041D'}, {'K', L'\u041A'}, {'M', L'\u041C'}, {'P', L'\u0420'},
    {'T', L'\u0422'}, {'X', L'\u0425'}, {'Y', L'\u0423'}, {'O', L'\u041E'},
};

const PlateCharMap LatinPlateCharMap = {
    {'0', L'0'}, {'1', L'1'}, {'2', L'2'}, {'3', L'3'}, {'4', L'4'}, {'5', L'5'}, {'6', L'6'}, {'7', L'7'}, {'8', L'8'},
    {'9', L'9'}, {'A', L'A'}, {'B', L'B'}, {'C', L'C'}, {'D', L'D'}, {'E', L'E'}, {'F', L'F'}, {'G', L'G'}, {'H', L'H'},
    {'I', L'I'}, {'J', L'J'}, {'K', L'K'}, {'L', L'L'}, {'M', L'M'}, {'N', L'N'}, {'O', L'O'}, {'P', L'P'}, {'Q', L'Q'},
    {'R', L'R'}, {'S', L'S'}, {'T', L'T'}, {'U', L'U'}, {'V', L'V'}, {'W', L'W'}, {'X', L'X'}, {'Y', L'Y'}, {'Z', L'Z'},
};

std::wstring transliterateToLocal(const PlateCharMap& charMap, const std::string& text) {
  std::wostringstream out;
  for (char c : text) {
    // Neither table has lower-case keys, so "a1" throws at its first character, while "A1" gives
    // U+0410 and '1' through the Russian table.
    out << tableAt(charMap, c);
  }
  return out.str();
}

}  // namespace ZorvanNumbers
