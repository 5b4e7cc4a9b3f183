/*
 * Asks on the console which caches are wanted and for which countries. The menu numbers are
 * indexes into the full country list, so printing and reading must use the same list and the same
 * filter. An entry that is not accepted does not end a question; reading goes on until a usable
 * answer comes.
 */
#include "questions.h"

#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "api/country_list.h"
#include "console_input.h"
#include "country_name.h"
#include "separator_line.h"

namespace cacheforge {

using ZorvanNumbers::PlateCountry;

bool AskYesNo(const std::string& kind) {
  fmt::print(stdout, "{}Do you need {} recognition? y/n \n", SeparatorLine, kind);
  for (;;) {
    char answer = 0;
    if (!ReadCharacter(answer)) continue;
    // tolower is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    const int lower = std::tolower(static_cast<unsigned char>(answer));
    if (lower == 'y') return true;
    if (lower == 'n') return false;
  }
}

// size() - 3 is the last index less the two values hidden from the menu, so it is the largest
// number shown as long as those two end the list: 10 entries give [0-7]. The list needs at least
// three entries, or the unsigned result wraps.
void PrintCountryInstructions(const std::vector<PlateCountry>& countries) {
  fmt::print(stdout,
             "   Enter the numbers of the countries, separated by enter:\n   Available choices: [0-{}]\n"
             "   Enter -1 when you are done\n",
             static_cast<std::uint64_t>(countries.size() - 3));
}

namespace {

// The menu shows every country but the two values that stand for no country of their own.
bool shownInMenu(PlateCountry country) { return country != PlateCountry::XX && country != PlateCountry::NOT_NUMBER; }

}  // namespace

std::vector<PlateCountry> ChooseCountries() {
  const std::vector<PlateCountry> countries = ZorvanNumbers::getCountriesList();
  fmt::print(stdout, "{}Please choose the countries... \n", SeparatorLine);
  int shown = 0;
  for (std::size_t i = 0; i < countries.size(); ++i) {
    if (!shownInMenu(countries[i])) continue;
    const std::string label = StripScope(CountryName(countries[i]));
    const std::string entry = fmt::format("{}. {}", static_cast<std::int32_t>(i), label);
    fmt::print(stdout, "{:<15}", entry);
    // Counts printed entries rather than i, so a hidden country does not shorten a row of five.
    if (++shown % 5 == 0) fmt::print(stdout, "\n");
  }
  fmt::print(stdout, "\n");
  PrintCountryInstructions(countries);

  // Only the numbers the menu shows are taken, and the entry ends only once a country is chosen:
  // an engine for plates of no country reads nothing.
  std::vector<PlateCountry> chosen;
  for (;;) {
    fmt::print(stdout, "Enter your choice: ");
    std::int32_t number = 0;
    std::string word;
    const bool isNumber = ReadNumber(number, word);
    // Taken before the range test below, which would reject -1 as a number the menu does not show.
    if (isNumber && number == -1) {
      if (!chosen.empty()) return chosen;
      fmt::print(stdout, "   You haven't choose any countries!\n");
      PrintCountryInstructions(countries);
      continue;
    }
    if (isNumber && number >= 0 && static_cast<std::size_t>(number) < countries.size() &&
        shownInMenu(countries[static_cast<std::size_t>(number)]))
      chosen.push_back(countries[static_cast<std::size_t>(number)]);
    else
      PrintRejectedChoice(word, countries.size() - 3);
  }
}

}  // namespace cacheforge
