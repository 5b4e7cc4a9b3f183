/*
 * Stateless string helpers for comparing, replacing, splitting and parsing text. They work on
 * single bytes, so a multi-byte character counts as several in editDistance. tokenizeLines takes
 * its lines from splitString and then cuts each one itself.
 */
#include "api/text_utils.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ZorvanNumbers {

std::int32_t editDistance(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return static_cast<std::int32_t>(b.size());
  if (b.empty()) return static_cast<std::int32_t>(a.size());
  std::vector<std::int32_t> previous(b.size() + 1);
  std::vector<std::int32_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<std::int32_t>(j);
  for (std::size_t i = 0; i < a.size(); ++i) {
    current[0] = static_cast<std::int32_t>(i + 1);
    for (std::size_t j = 0; j < b.size(); ++j) {
      // previous[j] holds the distance from the first i bytes of a to the first j bytes of b, so
      // two rows are enough. For "cat" and "at" the last cells of the rows run 2, 2, 2, 1, and the
      // answer is 1.
      const std::int32_t substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
      current[j + 1] = std::min({substitution, previous[j + 1] + 1, current[j] + 1});
    }
    std::swap(previous, current);
  }
  // The swap after each row leaves the finished one in previous, not in current.
  return previous[b.size()];
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Stepping over the inserted text keeps a replacement such as "a" by "aa" from matching itself
    // forever.
    pos += to.size();
  }
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiter) {
  if (delimiter.empty()) return {text};
  std::vector<std::string> pieces;
  std::size_t offset = 0;
  while (true) {
    const std::size_t p = text.find(delimiter, offset);
    if (p == std::string::npos) {
      // After a trailing delimiter offset equals text.size(), which substr accepts, so "a," gives
      // "a" and "".
      pieces.push_back(text.substr(offset));
      return pieces;
    }
    pieces.push_back(text.substr(offset, p - offset));
    offset = p + delimiter.size();
  }
}

std::string removeChar(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool isDigitString(const std::string& text) { return text.compare("0") >= 0 && text.compare("9") <= 0; }

// The value is written even when the answer is false: "12ab" stores 12 and "abc" stores 0. Leading
// blanks and a sign are accepted, trailing blanks are not.
bool parseInt(const std::string& text, int& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long parsed = std::strtol(begin, &end, 10);
  // long is wider than int here: saturate as strtol does at its own limits rather than wrap.
  value = static_cast<int>(std::clamp<long>(parsed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return end == begin + text.size();
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first, because the unsigned subtraction would wrap for a suffix longer
  // than the text.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> tokenizeLines(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  for (const std::string& line : splitString(text, "\n")) {
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t end = delimiters.empty() ? std::string::npos : line.find_first_of(delimiters, start);
      const std::size_t stop = end == std::string::npos ? line.size() : end;
      // Adjacent delimiters give stop == start and add nothing, so "a;;b" cut at ";" yields "a"
      // and "b". A "\r" before the line end stays in the piece unless it is among the delimiters.
      if (stop > start) pieces.push_back(line.substr(start, stop - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return pieces;
}

}  // namespace ZorvanNumbers
