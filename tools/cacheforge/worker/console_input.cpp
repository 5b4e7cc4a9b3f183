#include "console_input.h"

#include <cstdio>
#include <iostream>

namespace cacheforge {

namespace {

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

bool ReadNumber(std::int32_t& number) { return readValue(number); }

}  // namespace cacheforge
