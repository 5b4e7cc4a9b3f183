/*
 * Finds the type code of a plate by reducing its text to a digit mask and looking that up, with
 * the line count and inverse flag, in a fixed table. The first row that agrees on every condition
 * decides, and the text itself matters only through its first character.
 */
#include "plates/russian_number_type.h"

#include "api/text_utils.h"

namespace ZorvanNumbers {

namespace {

struct RussianLayout {
  int code;
  int lines;
  bool inverse;
  const char* mask;
  char firstChar;  // 0 when any first character is accepted
};

// Rows that share line count, inverse flag and mask are told apart by firstChar alone, as codes
// 20, 24 and 27 are. A new row without a firstChar placed before them with the same key would hide
// them.
const RussianLayout kLayouts[] = {
    {1, 1, false, "01110011", 0},    {2, 2, false, "01110011", 0},    {3, 1, false, "0011111", 0},
    {4, 1, false, "00111111", 0},    {5, 2, false, "11110011", 0},    {6, 2, false, "", 0},
    {7, 2, false, "00111111", 0},    {8, 2, false, "00110011", 0},    {9, 1, true, "11110011", 0},
    {10, 1, true, "00111111", 0},    {11, 2, true, "11110011", 0},    {13, 1, true, "11100111", 0},
    {14, 1, true, "111011111", 0},   {15, 2, true, "01111111", 0},    {16, 1, false, "00111011", 0},
    {20, 1, false, "00011111", 'T'}, {21, 1, true, "0111111", 0},     {22, 1, true, "111011", 0},
    {23, 2, true, "1111011", 0},     {24, 1, false, "00011111", 'K'}, {25, 2, false, "00011111", 'K'},
    {27, 1, false, "00011111", 'C'}, {28, 2, false, "00011111", 'C'},
};

}  // namespace

std::string digitMask(const std::string& text) {
  std::string mask(text.size(), '0');
  for (size_t i = 0; i < text.size(); ++i)
    if (isDigitChar(text[i])) mask[i] = '1';
  return mask;
}

RussianNumberType russianNumberTypeFromText(const std::string& text, int lines, bool inverse) {
  if (lines != 1 && lines != 2) return static_cast<RussianNumberType>(0);
  const std::string mask = digitMask(text);
  for (const RussianLayout& layout : kLayouts) {
    // For example, A123BC77 on one normal line has the mask 01110011 and gets code 1; on two lines
    // it gets code 2.
    if (layout.lines != lines || layout.inverse != inverse || mask != layout.mask) continue;
    // The masks of rows with a firstChar are eight long, so text[0] exists once the mask has
    // matched. A failed letter moves on to the next row: K with 00011111 on one line passes over
    // code 20 and stops at 24.
    if (layout.firstChar != 0 && text[0] != layout.firstChar) continue;
    return static_cast<RussianNumberType>(layout.code);
  }
  return static_cast<RussianNumberType>(0);
}

}  // namespace ZorvanNumbers
