/*
 * Tables of small cases pin down how plate texts are compared with masks and with a reference
 * text, and how floats are formatted.
 */
#include "diagnostics/plate_text_match.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace ZorvanNumbers;

namespace {

// A text longer than its mask still fits, since only the mask's positions are compared. A shorter
// text fits only if stars alone are left over, and an empty mask fits nothing.
TEST(PlateTextMatch, MasksFitByPositionWithStarsForAnything) {
  struct Case {
    const char* mask;
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"", "", false},       {"", "AB1", false},  {"A*1", "AB1", true}, {"A*1", "AB1X", true},
      {"A*1", "AB2", false}, {"A*1", "A", false}, {"A**", "A", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesMask(c.mask, c.text), c.fits) << c.mask << " / " << c.text;
}

// Without gaps, '@' is skipped but kept in the corrected text: "A@B12" against "AB13" differs once
// and becomes "A@B13". With gaps, a single '@' stands for one missing character and is filled in.
// The rows with count 4 return the raw text uncorrected.
TEST(PlateTextMatch, CountsDifferencesAroundBlanks) {
  struct Case {
    const char* raw;
    const char* reference;
    bool withGaps;
    int count;
    const char* corrected;
  };
  const Case cases[] = {
      {"A@B12", "AB13", false, 1, "A@B13"}, {"AB12", "AB123", false, 4, "AB12"}, {"AB12", "AB12", false, 0, "AB12"},
      {"A@C", "ABC", true, 1, "ABC"},       {"A@@C", "ABBC", true, 4, "A@@C"},   {"@BC", "XBC", true, 1, "XBC"},
      {"AB@", "ABX", true, 1, "ABX"},
  };
  for (const Case& c : cases) {
    std::string corrected;
    const int count = c.withGaps ? countTextDifferencesWithGaps(c.raw, c.reference, corrected)
                                 : countTextDifferences(c.raw, c.reference, corrected);
    EXPECT_EQ(count, c.count) << c.raw << " / " << c.reference;
    EXPECT_EQ(corrected, c.corrected) << c.raw << " / " << c.reference;
  }
}

TEST(PlateTextMatch, FormatsFloatsPrintfStyle) {
  EXPECT_EQ(formatFloat("%.2f", 0.5f), "0.50");
  EXPECT_EQ(formatFloat("%f", 1.5f), "1.500000");
  EXPECT_EQ(formatFloat("", 1.0f), "");
}

}  // namespace
