/*
 * Reads answers from std::cin as single characters or whole words and reports rejected ones. Both
 * reads flush the prompt first and throw InputEnded at the end of input; a false result means the
 * caller may ask again.
 */
#include "console_input.h"

#include <charconv>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include <fmt/format.h>

namespace cacheforge {

namespace {

// Longest word taken in one read; a longer one is read as several.
constexpr int kLongestWord = 64;

template <typename Value>
bool readValue(Value& value) {
  std::fflush(stdout);
  if (std::cin >> value) return true;
  if (std::cin.eof()) throw InputEnded();
  std::cin.clear();
  std::cin.ignore(128, '\n');
  return false;
}

}  // namespace

bool ReadCharacter(char& character) { return readValue(character); }

bool ReadNumber(std::int32_t& number, std::string& word) {
  std::fflush(stdout);
  word.clear();
  if (!(std::cin >> std::setw(kLongestWord) >> word)) throw InputEnded();
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // from_chars takes no leading plus, so "+5" is parsed from the 5. "+-5" keeps its plus and is
  // rejected.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Parsing "40abc" stops at the a, before `last`, so the word is refused and `number` stays
  // unchanged.
  if (error != std::errc() || end != last) return false;
  number = value;
  return true;
}

void PrintRejectedChoice(const std::string& entry, std::uint64_t largest) {
  fmt::print(stdout, "   \"{}\" is not one of the available choices [0-{}]; it is ignored\n", entry, largest);
}

}  // namespace cacheforge
