#pragma once

#include <string>
#include <vector>

#include "api/plate_country.h"

namespace cacheforge {

// "Do you need <kind> recognition? y/n": reads characters until a y or an n (any case) answers it.
bool AskYesNo(const std::string& kind);

// Shows the country menu and reads numbers until -1 ends a choice of at least one country (-1 with
// none chosen warns and asks again); takes only the numbers the menu shows, and says so of any other
// entry. Returns the accepted
// numbers in the order entered, repeats included.
std::vector<ZorvanNumbers::PlateCountry> ChooseCountries();

// How to enter the countries, with the largest number the menu shows.
void PrintCountryInstructions(const std::vector<ZorvanNumbers::PlateCountry>& countries);

}  // namespace cacheforge
