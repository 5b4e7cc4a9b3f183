#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/export.h"

namespace ZorvanNumbers {

// Levenshtein distance; insertion, deletion and substitution cost 1 each.
PLATECORE_API std::int32_t editDistance(const std::string& a, const std::string& b);

// Replaces every occurrence of `from` left to right; the inserted text is never searched again.
// An empty `from` leaves the text unchanged.
PLATECORE_API void replaceAll(std::string& text, const std::string& from, const std::string& to);

// The pieces between delimiters, empty pieces kept: always one piece more than there are delimiters.
PLATECORE_API std::vector<std::string> splitString(const std::string& text, const std::string& delimiter);

// The text without any occurrence of `c`.
PLATECORE_API std::string removeChar(std::string text, char c);

PLATECORE_API bool isDigitChar(char c);

// True when "0" <= text <= "9" as strings compare; the digit test for one-character labels.
PLATECORE_API bool isDigitString(const std::string& text);

// Base-10 strtol into `value`, saturated at the int limits; true when the whole text was consumed (so "" gives
// true and 0).
PLATECORE_API bool parseInt(const std::string& text, int& value);

PLATECORE_API bool endsWith(const std::string& text, const std::string& suffix);

// The pieces of every line ("\n"-terminated) between any of `delimiters`, empty pieces dropped, in order.
// Without delimiters every non-empty line is one piece.
PLATECORE_API std::vector<std::string> tokenizeLines(const std::string& text, const std::string& delimiters);

}  // namespace ZorvanNumbers
