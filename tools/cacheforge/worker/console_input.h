#pragma once

#include <cstdint>
#include <exception>

namespace cacheforge {

// Standard input has ended: no answer can come any more.
class InputEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "standard input has ended"; }
};

// Formatted reads from std::cin for the console dialogue. Standard output is flushed first, so that
// the prompt is on the console while the program waits. A failed read clears the stream, discards
// the rest of the line (at most 128 characters) and returns false; at the end of input the read
// throws InputEnded.

// One character, white space skipped; the rest of the line stays in the input.
bool ReadCharacter(char& character);

// One signed 32-bit number, white space skipped; the rest of the line stays in the input.
bool ReadNumber(std::int32_t& number);

}  // namespace cacheforge
