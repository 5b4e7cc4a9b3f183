#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace cacheforge {

// Standard input has ended: no answer can come any more.
class InputEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "standard input has ended"; }
};

// Reads from std::cin for the console dialogue. Standard output is flushed first, so that the prompt
// is on the console while the program waits. At the end of input a read throws InputEnded.

// One character, white space skipped; the rest of the line stays in the input. A failed read clears
// the stream, discards the rest of the line (at most 128 characters) and returns false.
bool ReadCharacter(char& character);

// One word (white space skipped; the word ends at the next white space, or after 64 characters), kept
// in `word`; the rest of the line stays in the input. True when the whole word is a signed 32-bit
// decimal number, which goes to `number`; "0x28", "4e1", "40abc" and numbers beyond 32 bits are not.
bool ReadNumber(std::int32_t& number, std::string& word);

// Says that an entry is ignored: `entry` as typed, `largest` the largest number the prompt takes.
void PrintRejectedChoice(const std::string& entry, std::uint64_t largest);

}  // namespace cacheforge
