/*
 * Checks the country enumeration against its name and code tables. The numeric value of a country
 * serves as its index, so the list, the enum and the expected rows must share one order. Values
 * outside the range must raise the common table error rather than return a default text.
 */
#include "api/country_list.h"

#include "api/table_lookup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace ZorvanNumbers {
namespace {

TEST(CountryList, ListsEveryCountryInOrder) {
  const std::vector<PlateCountry> countries = getCountriesList();
  ASSERT_EQ(countries.size(), 51u);
  // The values run from 0 to 50 without gaps, and each equals its position in the list.
  for (std::size_t i = 0; i < countries.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(countries[i]), i);
}

// Each row is matched to a country by position alone: row 0 is value 0, Armenia, and row 11 is
// Germany. Inserting a country in the middle shifts every later value, so the rows must move with
// the enum.
TEST(CountryList, NamesAndCodesOfEveryCountry) {
  // English short name, alpha-3, alpha-2, in value order.
  const std::vector<std::tuple<const char*, const char*, const char*>> rows = {
      {"Armenia", "ARM", "AM"},
      {"Argentina", "ARG", "AR"},
      {"Austria", "AUT", "AT"},
      {"Azerbaijan", "AZE", "AZ"},
      {"Belgium", "BEL", "BE"},
      {"Bulgaria", "BGR", "BG"},
      {"Brunei Darussalam", "BRN", "BN"},
      {"Brazil", "BRA", "BR"},
      {"Belarus", "BLR", "BY"},
      {"Cyprus", "CYP", "CY"},
      {"Czechia", "CZE", "CZ"},
      {"Germany", "DEU", "DE"},
      {"Colombia", "COL", "CO"},
      {"Denmark", "DNK", "DK"},
      {"Estonia", "EST", "EE"},
      {"Egypt", "EGY", "EG"},
      {"Spain", "ESP", "ES"},
      {"Finland", "FIN", "FI"},
      {"France", "FRA", "FR"},
      {"Georgia", "GEO", "GE"},
      {"Greece", "GRC", "GR"},
      {"Croatia", "HRV", "HR"},
      {"Hungary", "HUN", "HU"},
      {"Ireland", "IRL", "IE"},
      {"Italy", "ITA", "IT"},
      {"Kyrgyzstan", "KGZ", "KG"},
      {"Kazakhstan", "KAZ", "KZ"},
      {"Lithuania", "LTU", "LT"},
      {"Luxembourg", "LUX", "LU"},
      {"Latvia", "LVA", "LV"},
      {"Moldova (the Republic of)", "MDA", "MD"},
      {"Myanmar", "MMR", "MM"},
      {"Malta", "MLT", "MT"},
      {"Mexico", "MEX", "MX"},
      {"Malaysia", "MYS", "MY"},
      {"Netherlands (the)", "NLD", "NL"},
      {"Peru", "PER", "PE"},
      {"Poland", "POL", "PL"},
      {"Portugal", "PRT", "PT"},
      {"Romania", "ROU", "RO"},
      {"Russian Federation (the)", "RUS", "RU"},
      {"Sweden", "SWE", "SE"},
      {"Slovenia", "SVN", "SI"},
      {"Slovakia", "SVK", "SK"},
      {"Tajikistan", "TJK", "TJ"},
      {"Turkmenistan", "TKM", "TM"},
      {"Ukraine", "UKR", "UA"},
      {"Uzbekistan", "UZB", "UZ"},
      {"Viet Nam", "VNM", "VN"},
      {"Other", "XXX", "XX"},
      {"NOT_NUMBER", "NOT_NUMBER", "NOT_NUMBER"},
  };
  // Checked before the loop, since a missing row would otherwise leave the last countries
  // untested.
  ASSERT_EQ(rows.size(), 51u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto country = static_cast<PlateCountry>(i);
    EXPECT_EQ(plateCountryToISO_3166_1_English_short_name(country), std::get<0>(rows[i])) << i;
    EXPECT_EQ(plateCountryToISO_3166_1_alpha_3(country), std::get<1>(rows[i])) << i;
    EXPECT_EQ(plateCountryToISO_3166_1_alpha_2(country), std::get<2>(rows[i])) << i;
  }
}

TEST(CountryList, ValuesOutsideTheTableAreTableMisses) {
  // The last valid value is 50, so -1 and 51 are the nearest misses on either side.
  for (std::int32_t value : {-1, 51, 1000}) {
    const auto country = static_cast<PlateCountry>(value);
    // The three lookups share one signature, so a plain list of function pointers can run them all
    // through the same check.
    for (auto lookup : {&plateCountryToISO_3166_1_English_short_name, &plateCountryToISO_3166_1_alpha_2,
                        &plateCountryToISO_3166_1_alpha_3}) {
      try {
        lookup(country);
        // Reached only if the lookup returned; the failure is recorded and the remaining
        // combinations still run.
        ADD_FAILURE() << value;
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), kInvalidMapKey);
      }
    }
  }
}

}  // namespace
}  // namespace ZorvanNumbers
