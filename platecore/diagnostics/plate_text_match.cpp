/*
 * Compares plate texts in which '@' stands for an unread character, and formats floats. The
 * gap-tolerant count builds on the plain one, retrying with one blank treated as a character.
 */
#include "diagnostics/plate_text_match.h"

#include <algorithm>
#include <cstdio>

namespace ZorvanNumbers {

namespace {

constexpr char kBlank = '@';

}  // namespace

bool matchesMask(std::string mask, std::string text) {
  if (mask.empty()) return false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // A '*' matches even past the end of the text, and text beyond the mask is ignored: "AB*"
    // matches "AB", "ABC" and "ABCD".
    if (mask[i] == '*') continue;
    if (i >= text.size() || mask[i] != text[i]) return false;
  }
  return true;
}

std::int32_t countTextDifferences(std::string rawText, std::string reference, std::string& corrected) {
  std::string stripped = rawText;
  stripped.erase(std::remove(stripped.begin(), stripped.end(), kBlank), stripped.end());
  corrected = rawText;
  // The lengths must agree without blanks, which also keeps k inside reference; otherwise the
  // whole raw length is the count and corrected stays the raw text.
  if (reference.size() != stripped.size()) return static_cast<std::int32_t>(rawText.size());
  std::int32_t count = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < rawText.size(); ++i) {
    if (rawText[i] == kBlank) continue;
    if (rawText[i] != reference[k]) {
      // "A@12" against "A13" gives a count of 1 and corrected "A@13"; blanks keep their place.
      corrected[i] = reference[k];
      ++count;
    }
    ++k;
  }
  return count;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the interface takes the texts by value
std::int32_t countTextDifferencesWithGaps(std::string rawText, std::string reference, std::string& corrected) {
  const std::int32_t result = countTextDifferences(rawText, reference, corrected);
  if (result <= 1 || rawText.size() < 2) return result;
  const std::size_t last = rawText.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    if (rawText[i] != kBlank) continue;
    const bool blankBefore = i > 0 && rawText[i - 1] == kBlank;
    const bool blankAfter = i < last && rawText[i + 1] == kBlank;
    if (blankBefore || blankAfter) continue;
    std::string trial = rawText;
    // The '*' is not stripped as a blank, so it takes up one reference character: "A@C" against
    // "ABC" counts 3 at first, then 1 as "A*C", with corrected "ABC".
    trial[i] = '*';
    if (countTextDifferences(trial, reference, corrected) == 1) return 1;
  }
  return result;
}

std::string formatFloat(const char* format, float value) {
  const int length = std::snprintf(nullptr, 0, format, static_cast<double>(value));
  // A negative length makes the string's construction throw std::length_error.
  std::string out(static_cast<std::size_t>(length), '\0');
  std::snprintf(out.data(), out.size() + 1, format, static_cast<double>(value));
  return out;
}

}  // namespace ZorvanNumbers
