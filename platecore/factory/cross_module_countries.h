#pragma once

// The country rows of the cross-module factory: index, plate country and three-letter code. Clients
// store the indices, so the order never changes.

#include "api/plate_country.h"

#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

using CrossModuleCountryTable = std::vector<std::pair<PlateCountry, std::string>>;

const CrossModuleCountryTable& crossModuleCountryTable();

}  // namespace ZorvanNumbers
