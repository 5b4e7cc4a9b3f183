/*
 * Turns a country value into its scoped name through a table built on the first call, and cuts
 * scopes off such names.
 */
#include "country_name.h"

#include <map>

namespace cacheforge {

std::string CountryName(ZorvanNumbers::PlateCountry country) {
  // The position in this list is the enum value: AM is 0, CO 12 and VN 48. Inserting or sorting
  // codes would rename the countries after them.
  static const char* const kCodes[] = {"AM", "AR", "AT", "AZ", "BE", "BG", "BN", "BR", "BY", "CY", "CZ", "DE", "CO",
                                       "DK", "EE", "EG", "ES", "FI", "FR", "GE", "GR", "HR", "HU", "IE", "IT", "KG",
                                       "KZ", "LT", "LU", "LV", "MD", "MM", "MT", "MX", "MY", "NL", "PE", "PL", "PT",
                                       "RO", "RU", "SE", "SI", "SK", "TJ", "TM", "UA", "UZ", "VN"};
  static const std::map<ZorvanNumbers::PlateCountry, std::string> kNames = [] {
    std::map<ZorvanNumbers::PlateCountry, std::string> names;
    int value = 0;
    for (const char* code : kCodes)
      names.emplace(static_cast<ZorvanNumbers::PlateCountry>(value++),
                    std::string("ZorvanNumbers::PlateCountry::") + code);
    return names;
  }();
  const auto found = kNames.find(country);
  return found == kNames.end() ? std::string() : found->second;
}

std::string StripScope(std::string text) {
  // Each pass drops one scope: "ZorvanNumbers::PlateCountry::MY" becomes "PlateCountry::MY", then
  // "MY".
  for (std::size_t scope = text.find("::"); scope != std::string::npos; scope = text.find("::"))
    text.erase(0, scope + 2);
  return text;
}

}  // namespace cacheforge
