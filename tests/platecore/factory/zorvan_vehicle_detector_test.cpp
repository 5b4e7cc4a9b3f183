/*
 * Checks how recognized plate texts reach the fixed-size text field of the detector's result
 * items. A scripted recogniser stands in for the real one and reports one open track per string in
 * a vector the test owns, so changing that vector between two recognize() calls changes what the
 * detector sees. Each case starts from a good result, then either replaces it or is refused as a
 * whole.
 */
#include "factory/zorvan_vehicle_detector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ZorvanNumbers;

namespace {

// A plate recogniser whose open tracks carry the texts the test sets.
class ScriptedRecognizer : public IDetector {
 public:
  // Keeps only the pointer: the detector owns the recogniser, while the test keeps the vector,
  // which must outlive both.
  explicit ScriptedRecognizer(std::vector<std::string>* texts) : texts_(texts) {}
  std::vector<TrackResult> processFrame(const Frame& /*frame*/) override { return {}; }
  std::vector<TrackResult> processFrameAsync(const Frame& /*frame*/, std::uint64_t& /*label*/) override { return {}; }
  void start() override {}
  void stop() override {}
  std::vector<std::vector<ZNPoint>> getActiveTrajectories() override { return {}; }
  // The only method here that yields tracks, so every result the detector reports comes from it.
  // The vector is read anew on each call, and ids follow its order from 0.
  std::vector<UnfinalizedTrack> getUnfinalizedTracks() override {
    std::vector<UnfinalizedTrack> tracks;
    std::int32_t id = 0;
    for (const std::string& text : *texts_) {
      const PlateResult reading(7, text, ZNRect{1, 2, 3, 4}, {}, false, 0.9f, 0.8f);
      tracks.emplace_back(id++, std::vector<PlateResult>{reading}, text, 0.9f, 0.8f, PlateCountry::RU, false,
                          RussianNumberType{1});
    }
    return tracks;
  }
  std::vector<TrackResult> getMovedTracks(std::int32_t /*observations*/, float /*diagonal*/,
                                          float /*travel*/) override {
    return {};
  }
  std::vector<TrackResult> finalizeAllTracks() override { return {}; }
  void reserved() override {}

 private:
  std::vector<std::string>* texts_;
};

template <typename Text>
Text repeat(const Text& piece, int times) {
  Text out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A literal such as "7" would make the template deduce an array type, which cannot be returned;
// this overload turns it into a std::string first.
std::string repeat(const char* piece, int times) { return repeat(std::string(piece), times); }

// The plate text field holds 16 UTF-16 code units: counted in units, not in bytes or characters.
TEST(ZorvanVehicleDetector, PlateTextMustFitSixteenCodeUnits) {
  const std::string cyrillicA = "\xD0\x90";    // U+0410: two bytes, one unit
  const std::string car = "\xF0\x9F\x9A\x97";  // U+1F697: four bytes, two units
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool fits;
    std::u16string stored;  // of the last track, when it fits
  };
  // The cases sit on both sides of the limit: eight surrogate pairs are 32 bytes but 16 units and
  // fit, one more letter makes 17. In the last case the first text fits, yet the second one fails
  // the whole call.
  const Case cases[] = {
      {"short text", {"A123BC77"}, true, u"A123BC77"},
      {"sixteen units fill the field", {repeat("7", 16)}, true, std::u16string(16, u'7')},
      {"seventeen units", {repeat("7", 17)}, false, {}},
      {"sixteen two-byte letters", {repeat(cyrillicA, 16)}, true, std::u16string(16, u'\u0410')},
      {"seventeen two-byte letters", {repeat(cyrillicA, 17)}, false, {}},
      {"eight surrogate pairs", {repeat(car, 8)}, true, repeat(std::u16string(u"\U0001F697"), 8)},
      {"eight surrogate pairs and one more unit", {repeat(car, 8) + "A"}, false, {}},
      {"one track of two too long", {"A123BC77", repeat("7", 17)}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> texts = {"P000PP00"};
    ZorvanVehicleDetector detector(4, 4, 2, std::make_unique<ScriptedRecognizer>(&texts), nullptr,
                                   CrossModuleTables{{}, {}, crossModuleCountryTable(), {}});
    const std::vector<std::uint8_t> pixels(8, 0);
    detector.setImage(pixels.data(), 1);
    // This first result is the baseline that a refused call must leave untouched.
    ASSERT_TRUE(detector.recognize());
    ASSERT_EQ(detector.getResultCount(), 1);

    texts = c.texts;
    EXPECT_EQ(detector.recognize(), c.fits);
    if (!c.fits) {
      // The first read returns the message and clears it, so the second read gives an empty
      // string.
      EXPECT_STREQ(detector.getLastError(), "\nBuffer size for plate text is not enough");
      EXPECT_STREQ(detector.getLastError(), "");
      // The previous results stay.
      ASSERT_EQ(detector.getResultCount(), 1);
      EXPECT_EQ(std::u16string(detector.getResultItem(0, 0).text, 8), u"P000PP00");
      continue;
    }
    ASSERT_EQ(detector.getResultCount(), static_cast<std::int32_t>(c.texts.size()));
    const DetectorPlateItem item = detector.getResultItem(detector.getResultCount() - 1, 0);
    std::u16string expected = c.stored;
    expected.resize(16, u'\0');  // zero-padded
    // A text of 16 units leaves no room for a terminating zero, so the field is compared by its
    // full length and not as a C string.
    EXPECT_EQ(std::u16string(item.text, 16), expected);
    EXPECT_STREQ(detector.getLastError(), "");
  }
}

}  // namespace
