/*
 * Keeps one table from plate country to its English name and two ISO codes, and answers the list
 * and name queries from it. The table is a function-local static that a namespace-scope reference
 * forces into being during static initialisation; after that it is only read. The list query
 * checks the table's size against the enum's count, while the name queries look up a single row
 * and throw when it is absent.
 */
#include "api/country_list.h"

#include "api/global_logger.h"
#include "api/table_lookup.h"

#include <map>

namespace ZorvanNumbers {
namespace {

// The rows below fill these fields by position, name first, then the three-letter code, then the
// two-letter one. All are strings, so swapping two of them still compiles and would silently
// exchange the codes.
struct CountryNames {
  std::string englishShortName;
  std::string alpha3;
  std::string alpha2;
};

using CountryTable = std::map<PlateCountry, CountryNames>;

const CountryTable& countryMapping() {
  // Row order here is free, since the map sorts by enum value: CO stands after DE in the text but
  // takes its place by number. A repeated key keeps a single row and drops the other without any
  // message.
  static const CountryTable table = {
      {PlateCountry::AM, {"Armenia", "ARM", "AM"}},
      {PlateCountry::AR, {"Argentina", "ARG", "AR"}},
      {PlateCountry::AT, {"Austria", "AUT", "AT"}},
      {PlateCountry::AZ, {"Azerbaijan", "AZE", "AZ"}},
      {PlateCountry::BE, {"Belgium", "BEL", "BE"}},
      {PlateCountry::BG, {"Bulgaria", "BGR", "BG"}},
      {PlateCountry::BN, {"Brunei Darussalam", "BRN", "BN"}},
      {PlateCountry::BR, {"Brazil", "BRA", "BR"}},
      {PlateCountry::BY, {"Belarus", "BLR", "BY"}},
      {PlateCountry::CY, {"Cyprus", "CYP", "CY"}},
      {PlateCountry::CZ, {"Czechia", "CZE", "CZ"}},
      {PlateCountry::DE, {"Germany", "DEU", "DE"}},
      {PlateCountry::CO, {"Colombia", "COL", "CO"}},
      {PlateCountry::DK, {"Denmark", "DNK", "DK"}},
      {PlateCountry::EE, {"Estonia", "EST", "EE"}},
      {PlateCountry::EG, {"Egypt", "EGY", "EG"}},
      {PlateCountry::ES, {"Spain", "ESP", "ES"}},
      {PlateCountry::FI, {"Finland", "FIN", "FI"}},
      {PlateCountry::FR, {"France", "FRA", "FR"}},
      {PlateCountry::GE, {"Georgia", "GEO", "GE"}},
      {PlateCountry::GR, {"Greece", "GRC", "GR"}},
      {PlateCountry::HR, {"Croatia", "HRV", "HR"}},
      {PlateCountry::HU, {"Hungary", "HUN", "HU"}},
      {PlateCountry::IE, {"Ireland", "IRL", "IE"}},
      {PlateCountry::IT, {"Italy", "ITA", "IT"}},
      {PlateCountry::KG, {"Kyrgyzstan", "KGZ", "KG"}},
      {PlateCountry::KZ, {"Kazakhstan", "KAZ", "KZ"}},
      {PlateCountry::LT, {"Lithuania", "LTU", "LT"}},
      {PlateCountry::LU, {"Luxembourg", "LUX", "LU"}},
      {PlateCountry::LV, {"Latvia", "LVA", "LV"}},
      {PlateCountry::MD, {"Moldova (the Republic of)", "MDA", "MD"}},
      {PlateCountry::MM, {"Myanmar", "MMR", "MM"}},
      {PlateCountry::MT, {"Malta", "MLT", "MT"}},
      {PlateCountry::MX, {"Mexico", "MEX", "MX"}},
      {PlateCountry::MY, {"Malaysia", "MYS", "MY"}},
      {PlateCountry::NL, {"Netherlands (the)", "NLD", "NL"}},
      {PlateCountry::PE, {"Peru", "PER", "PE"}},
      {PlateCountry::PL, {"Poland", "POL", "PL"}},
      {PlateCountry::PT, {"Portugal", "PRT", "PT"}},
      {PlateCountry::RO, {"Romania", "ROU", "RO"}},
      {PlateCountry::RU, {"Russian Federation (the)", "RUS", "RU"}},
      {PlateCountry::SE, {"Sweden", "SWE", "SE"}},
      {PlateCountry::SI, {"Slovenia", "SVN", "SI"}},
      {PlateCountry::SK, {"Slovakia", "SVK", "SK"}},
      {PlateCountry::TJ, {"Tajikistan", "TJK", "TJ"}},
      {PlateCountry::TM, {"Turkmenistan", "TKM", "TM"}},
      {PlateCountry::UA, {"Ukraine", "UKR", "UA"}},
      {PlateCountry::UZ, {"Uzbekistan", "UZB", "UZ"}},
      {PlateCountry::VN, {"Viet Nam", "VNM", "VN"}},
      {PlateCountry::XX, {"Other", "XXX", "XX"}},
      {PlateCountry::NOT_NUMBER, {"NOT_NUMBER", "NOT_NUMBER", "NOT_NUMBER"}},
  };
  return table;
}

// Built while the library loads, so that every exported call only reads it.
const CountryTable& gCountryMappingReady = countryMapping();

}  // namespace

std::vector<PlateCountry> getCountriesList() {
  const CountryTable& table = countryMapping();
  // Catches a country added to the enum without a row, and a row lost to a repeated key: either
  // leaves the table smaller than the count. Only the sizes are compared, so wrong names or codes
  // pass unnoticed.
  if (table.size() != static_cast<std::size_t>(kPlateCountryCount)) {
    logAndThrow("CountryMapping miss match with PlateCountry size!");
  }
  std::vector<PlateCountry> countries;
  countries.reserve(table.size());
  // Map iteration runs in ascending key order, which gives callers the sorted list without a
  // separate sort.
  for (const auto& row : table) countries.push_back(row.first);
  return countries;
}

std::string plateCountryToISO_3166_1_English_short_name(PlateCountry country) {
  // The string is copied out of the shared row, so a caller may change its result without touching
  // the table.
  return tableAt(countryMapping(), country).englishShortName;
}

std::string plateCountryToISO_3166_1_alpha_2(PlateCountry country) { return tableAt(countryMapping(), country).alpha2; }

std::string plateCountryToISO_3166_1_alpha_3(PlateCountry country) { return tableAt(countryMapping(), country).alpha3; }

}  // namespace ZorvanNumbers
