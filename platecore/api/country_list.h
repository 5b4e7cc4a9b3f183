#pragma once

// The supported plate countries with their ISO 3166-1 names and codes.
// Values 49 ("Other", "XXX", "XX") and 50 ("NOT_NUMBER" throughout) are the library's own.

#include "api/export.h"
#include "api/plate_country.h"

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Every country value in ascending order, 0 to 50.
PLATECORE_API std::vector<PlateCountry> getCountriesList();

// The ISO 3166-1 English short name ("Russian Federation (the)").
// A value outside 0 to 50 throws std::out_of_range ("invalid map<K, T> key"), as do the two below.
PLATECORE_API std::string plateCountryToISO_3166_1_English_short_name(PlateCountry country);

// The ISO 3166-1 alpha-2 code ("RU").
PLATECORE_API std::string plateCountryToISO_3166_1_alpha_2(PlateCountry country);

// The ISO 3166-1 alpha-3 code ("RUS").
PLATECORE_API std::string plateCountryToISO_3166_1_alpha_3(PlateCountry country);

}  // namespace ZorvanNumbers
