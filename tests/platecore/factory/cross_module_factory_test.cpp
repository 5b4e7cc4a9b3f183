/*
 * Exercises the detector factory through its interfaces alone: the name tables, the refusal of bad
 * country indices and image sizes, and one detector run over the test networks. A test has
 * CreateZorvanDetectorFactory fill a CrossModulePtr and makes its calls through that handle. A
 * refused createDetector returns an empty handle and leaves the reason in getLastError, so the
 * message is read straight after the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/cross_module_factory.h"
#include "kit/test_networks.h"

using namespace ZorvanNumbers;

namespace {

// Walks the table up to its null entry, so the array must end with one. The strings are copied and
// stay usable after the factory is released.
std::vector<std::string> names(const char* const* array) {
  std::vector<std::string> out;
  for (; *array != nullptr; ++array) out.emplace_back(*array);
  return out;
}

}  // namespace

TEST(CrossModuleFactory, NameTables) {
  CrossModulePtr<IDetectorFactory> factory;
  CreateZorvanDetectorFactory(factory);
  ASSERT_TRUE(factory);
  const std::vector<std::string> codes = names(factory->getCountryCodes());
  // The position of a code is the index createDetector takes: 50 codes make 0 to 49 the valid
  // range, with "UNK" at 49. Moving an entry would change the meaning of the indices clients pass.
  ASSERT_EQ(codes.size(), 50u);
  EXPECT_EQ(codes.front(), "ARM");
  EXPECT_EQ(codes[12], "RUS");
  EXPECT_EQ(codes[31], "DEU");
  EXPECT_EQ(codes.back(), "UNK");
  EXPECT_EQ(names(factory->getVehicleClassNames()),
            (std::vector<std::string>{"Unknown", "Car", "Truck", "Bus", "LightCommercialVehicle", "Motorcycle"}));
  EXPECT_EQ(names(factory->getBrandNames()).front(), "Unknown");
  EXPECT_EQ(names(factory->getModelNames()).front(), "Unknown");
  // A second factory in the same handle releases the first.
  CreateZorvanDetectorFactory(factory);
  EXPECT_EQ(names(factory->getCountryCodes()).size(), 50u);
}

TEST(CrossModuleFactory, CountryIndicesAndImageSizesAreChecked) {
  CrossModulePtr<IDetectorFactory> factory;
  CreateZorvanDetectorFactory(factory);
  for (int bad : {-1, 50}) {
    // The valid index comes first, so a check of the first entry alone would miss the bad one.
    const int countries[] = {12, bad};
    EXPECT_FALSE(factory->createDetector(640, 640, 480, false, false, 0, 2, countries));
    EXPECT_EQ(std::string(factory->getLastError()), "\nCountry index " + std::to_string(bad) + " is outside 0 to 49");
    // Reading the message also clears it: the second read is empty, and the next pass cannot see
    // an old error.
    EXPECT_EQ(std::string(factory->getLastError()), "");
  }
  // A null list with a count of 1 is reported like an index of -1.
  EXPECT_FALSE(factory->createDetector(640, 640, 480, false, false, 0, 1, nullptr));
  EXPECT_EQ(std::string(factory->getLastError()), "\nCountry index -1 is outside 0 to 49");
  // Sizes setImage cannot read the client's image by: refused before any network is loaded.
  const int russia[] = {12};
  // The first row is one byte short of its width. In the last one the stride equals the width, so
  // comparing the two is not enough: the sign has to be checked too.
  const struct {
    int rowStride, width, height;
  } sizes[] = {{639, 640, 480}, {640, 0, 480}, {640, 640, 0}, {-640, -640, 480}};
  for (const auto& size : sizes) {
    EXPECT_FALSE(factory->createDetector(size.rowStride, size.width, size.height, false, false, 0, 1, russia));
    EXPECT_EQ(std::string(factory->getLastError()), "\nImage of " + std::to_string(size.width) + "x" +
                                                        std::to_string(size.height) + " with row stride " +
                                                        std::to_string(size.rowStride) + " cannot be read");
  }
}

TEST(CrossModuleFactory, DetectorOverTheTestNetworks) {
  // Set before createDetector, which has no argument for the networks directory.
  setenv("ZORVAN_NETWORKS", ZORVAN_TEST_NETWORKS_DIR, 1);
  CrossModulePtr<IDetectorFactory> factory;
  CreateZorvanDetectorFactory(factory);
  const int russia[] = {12};
  CrossModulePtr<IZorvanDetector> detector = factory->createDetector(700, 640, 480, false, false, 0, 1, russia);
  ASSERT_TRUE(detector);
  factory.reset();  // the detector keeps its own tables
  EXPECT_EQ(detector->getResultCount(), 0);

  // The stride is larger than the width: only `width` bytes of each row are read.
  std::vector<std::uint8_t> pixels(700 * 480, 255);
  // Pixels 0 to 639 of a row become 90, while the 60 padding bytes keep 255.
  for (int r = 0; r < 480; ++r) std::fill(pixels.begin() + r * 700, pixels.begin() + r * 700 + 640, 90);
  EXPECT_TRUE(detector->setImage(pixels.data(), 1));
  EXPECT_TRUE(detector->recognize());
  // Indices outside the results, here -1 and one past the end, give a zeroed record instead of an
  // error.
  const DetectorTrackInfo none = detector->getResult(-1);
  EXPECT_EQ(none.trackId, 0);
  EXPECT_EQ(none.itemCount, 0);
  const DetectorTrackInfo past = detector->getResult(detector->getResultCount());
  EXPECT_EQ(past.countryIndex, 0);
  const DetectorPlateItem item = detector->getResultItem(0, 0);
  EXPECT_EQ(item.frameLabel, 0u);
  // Four x, y pairs, clockwise from the top left: a box 60 wide and 16 high.
  const std::int32_t corners[8] = {300, 300, 360, 300, 360, 316, 300, 316};
  const VehicleDetectionResults vehicle = detector->detect(corners);
  // The brand may be absent, so its handle is tested before use.
  if (vehicle.brand) {
    EXPECT_GE(vehicle.brand->getCode(), 0);
    EXPECT_EQ(vehicle.brand->getItem(-1), 0.0f);
  }
}
