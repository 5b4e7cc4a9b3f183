#pragma once

#include <cstdint>
#include <string>

namespace ZorvanNumbers {

// Helpers that compare a recogniser's raw plate text ('@' = blank) with a reference text.

// Whether the text fits the mask, where '*' fits any character and also a position past the end of the
// text. An empty mask fits nothing; characters of the text past the mask's end are not looked at.
bool matchesMask(std::string mask, std::string text);

// The number of characters in which the raw text, blanks skipped, differs from the reference; `corrected`
// becomes the raw text with those characters replaced by the reference's. When the lengths differ (blanks
// not counted) the answer is the raw text's full length and `corrected` is the raw text.
std::int32_t countTextDifferences(std::string rawText, std::string reference, std::string& corrected);

// As countTextDifferences, but when that finds more than one difference each lone blank is tried in turn
// as one missing character; the first trial with exactly one difference answers 1.
std::int32_t countTextDifferencesWithGaps(std::string rawText, std::string reference, std::string& corrected);

// The value formatted printf style with `format`.
std::string formatFloat(const char* format, float value);

}  // namespace ZorvanNumbers
