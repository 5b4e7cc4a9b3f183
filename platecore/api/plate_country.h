#pragma once

#include <cstdint>

namespace ZorvanNumbers {

// Country of a plate. Values 0 to 48 are named by ISO 3166-1 alpha-2 codes; the numbers are stored by
// clients and must never change.
enum class PlateCountry : std::int32_t {
  AM = 0,
  AR = 1,
  AT = 2,
  AZ = 3,
  BE = 4,
  BG = 5,
  BN = 6,
  BR = 7,
  BY = 8,
  CY = 9,
  CZ = 10,
  DE = 11,
  CO = 12,
  DK = 13,
  EE = 14,
  EG = 15,
  ES = 16,
  FI = 17,
  FR = 18,
  GE = 19,
  GR = 20,
  HR = 21,
  HU = 22,
  IE = 23,
  IT = 24,
  KG = 25,
  KZ = 26,
  LT = 27,
  LU = 28,
  LV = 29,
  MD = 30,
  MM = 31,
  MT = 32,
  MX = 33,
  MY = 34,
  NL = 35,
  PE = 36,
  PL = 37,
  PT = 38,
  RO = 39,
  RU = 40,
  SE = 41,
  SI = 42,
  SK = 43,
  TJ = 44,
  TM = 45,
  UA = 46,
  UZ = 47,
  VN = 48,
  XX = 49,          // a plate of another country
  NOT_NUMBER = 50,  // an image region that is not a plate
};

// Number of PlateCountry values.
constexpr std::int32_t kPlateCountryCount = 51;

}  // namespace ZorvanNumbers
