/*
 * Checks that a Frame keeps its constructor arguments and survives a copy, then pins enum values
 * that must not move. The test needs a run to fail, while the static_asserts stop the build as
 * soon as a pinned enumerator or size changes.
 */
#include "api/frame.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "api/enums.h"
#include "api/plate_country.h"

using namespace ZorvanNumbers;

TEST(Frame, ConstructorTakesFieldsInOrderAndStaysTriviallyCopyable) {
  static_assert(std::is_trivially_copyable_v<Frame>);
  unsigned char pixels[12] = {};
  // Two BGR pixels of 3 bytes make a row step of 6, and two such rows fill the 12-byte buffer.
  const Frame frame(pixels, 2, 2, 6, FrameDevice::CPU, FrameColor::BGR, 1700000000123ull);
  Frame copy = frame;
  // Copying duplicates the pointer and not the pixels, so the buffer has to outlive both frames.
  EXPECT_EQ(copy.data, pixels);
  EXPECT_EQ(copy.width, 2);
  EXPECT_EQ(copy.height, 2);
  EXPECT_EQ(copy.step, 6u);
  EXPECT_EQ(copy.device, FrameDevice::CPU);
  EXPECT_EQ(copy.color, FrameColor::BGR);
  EXPECT_EQ(copy.frameLabel, 1700000000123ull);
}

// Clients store these numbers; the ones out of alphabetical order are the easiest to break.
static_assert(static_cast<int>(PlateCountry::BE) == 4 && static_cast<int>(PlateCountry::BG) == 5);
static_assert(static_cast<int>(PlateCountry::BY) == 8 && static_cast<int>(PlateCountry::CO) == 12);
static_assert(static_cast<int>(PlateCountry::EG) == 15 && static_cast<int>(PlateCountry::ES) == 16);
static_assert(static_cast<int>(PlateCountry::MX) == 33 && static_cast<int>(PlateCountry::MY) == 34);
static_assert(static_cast<int>(PlateCountry::RU) == 40 && static_cast<int>(PlateCountry::SI) == 42);
static_assert(static_cast<int>(PlateCountry::VN) == 48 && static_cast<int>(PlateCountry::NOT_NUMBER) == 50);
static_assert(static_cast<int>(FrameColor::YUV420) == 3 && static_cast<int>(FrameDevice::HUAWEI) == 2);
static_assert(static_cast<int>(NNPreferredBackend::HUAWEI) == 4 && static_cast<int>(RecognizerType::TRACKING_GPU) == 3);
// A different underlying type would change the layout of records that hold these enums.
static_assert(sizeof(PlateCountry) == 4 && sizeof(RussianNumberType) == 4);
