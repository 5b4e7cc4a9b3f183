/*
 * Builds the country table once, on the first call, and hands out the same constant object from
 * then on.
 */
#include "factory/cross_module_countries.h"

namespace ZorvanNumbers {

const CrossModuleCountryTable& crossModuleCountryTable() {
  static const CrossModuleCountryTable table = [] {
    // A client's index is the row's position, not the number in the row: index 2 is AZE, whose
    // PlateCountry value is 3. Inserting or moving a row would shift the indices after it.
    const std::pair<int, const char*> rows[] = {
        {0, "ARM"},  {1, "ARG"},  {3, "AZE"},  {8, "BLR"},  {14, "EST"}, {19, "GEO"}, {25, "KGZ"}, {12, "COL"},
        {26, "KAZ"}, {27, "LTU"}, {29, "LVA"}, {30, "MDA"}, {40, "RUS"}, {46, "UKR"}, {47, "UZB"}, {48, "VNM"},
        {36, "PER"}, {16, "ESP"}, {33, "MEX"}, {37, "POL"}, {31, "MMR"}, {10, "CZE"}, {34, "MYS"}, {7, "BRA"},
        {17, "FIN"}, {43, "SVK"}, {22, "HUN"}, {39, "ROU"}, {2, "AUT"},  {4, "BEL"},  {5, "BGR"},  {11, "DEU"},
        {20, "GRC"}, {13, "DNK"}, {23, "IRL"}, {24, "ITA"}, {9, "CYP"},  {28, "LUX"}, {32, "MLT"}, {6, "BRN"},
        {15, "EGY"}, {35, "NLD"}, {38, "PRT"}, {18, "FRA"}, {21, "HRV"}, {41, "SWE"}, {45, "TKM"}, {44, "TJK"},
        {49, "XXX"}, {50, "UNK"},
    };
    CrossModuleCountryTable built;
    for (const auto& row : rows) built.emplace_back(static_cast<PlateCountry>(row.first), row.second);
    return built;
  }();
  return table;
}

}  // namespace ZorvanNumbers
