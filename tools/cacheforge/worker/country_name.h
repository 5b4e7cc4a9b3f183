#pragma once

#include <string>

#include "api/plate_country.h"

namespace cacheforge {

// "ZorvanNumbers::PlateCountry::<code>" for the countries 0 to 48; the empty text for other values.
std::string CountryName(ZorvanNumbers::PlateCountry country);

// The part of `text` after its last "::" (all of it when there is none).
std::string StripScope(std::string text);

}  // namespace cacheforge
