// Steps of the worker that are tested in-process: country labels and the CUDA device of a UUID.

#include <gtest/gtest.h>

#include <stdexcept>

#include "country_name.h"
#include "cuda_device.h"
#include "cuda_emu/device.h"

namespace cacheforge {
namespace {

using ZorvanNumbers::PlateCountry;

// AM and VN are the two ends of the code table, values 0 and 48. CO is value 12, after DE, so it
// checks a code that stands out of alphabetical order.
TEST(CountryName, NamesTheCountriesAndNothingElse) {
  EXPECT_EQ(CountryName(PlateCountry::AM), "ZorvanNumbers::PlateCountry::AM");
  EXPECT_EQ(CountryName(PlateCountry::CO), "ZorvanNumbers::PlateCountry::CO");
  EXPECT_EQ(CountryName(PlateCountry::VN), "ZorvanNumbers::PlateCountry::VN");
  EXPECT_EQ(CountryName(PlateCountry::XX), "");
  EXPECT_EQ(CountryName(PlateCountry::NOT_NUMBER), "");
}

TEST(StripScope, KeepsWhatFollowsTheLastScope) {
  EXPECT_EQ(StripScope("ZorvanNumbers::PlateCountry::MY"), "MY");
  EXPECT_EQ(StripScope("MY"), "MY");
  EXPECT_EQ(StripScope(""), "");
  // Nothing follows the last scope, so the result is empty rather than "a".
  EXPECT_EQ(StripScope("a::"), "");
}

TEST(CudaOrdinalOfUuid, FindsTheDeviceByItsUuid) {
  EXPECT_EQ(CudaOrdinalOfUuid("GPU-00000000-0000-0000-0000-000000000000"), 0);
  EXPECT_THROW(CudaOrdinalOfUuid("GPU-00000000-0000-0000-0000-000000000001"), std::runtime_error);
  // Lasts until the end of the test, so it must come after the lookup that expects ordinal 0. The
  // UUID found there is now unknown.
  const cuda_emu::ScopedDevice none(0);
  try {
    CudaOrdinalOfUuid("GPU-00000000-0000-0000-0000-000000000000");
    FAIL() << "no device";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No such device in the system.");
  }
}

}  // namespace
}  // namespace cacheforge
