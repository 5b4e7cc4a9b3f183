/*
 * Checks how a plate text, its line count and the inverse flag map to a numeric layout code, and
 * how a text becomes a mask of digits. The layout cases are rows of one table, each run as its own
 * parameterised test.
 */
#include "plates/russian_number_type.h"

#include <gtest/gtest.h>

namespace ZorvanNumbers {
namespace {

struct Case {
  const char* text;
  int lines;
  bool inverse;
  // 0 means that no layout matches.
  int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << "\" " << c.lines << (c.inverse ? " inverse" : "");
}

class RussianNumberTypeTest : public ::testing::TestWithParam<Case> {};

TEST_P(RussianNumberTypeTest, ClassifiesLayout) {
  const Case& c = GetParam();
  EXPECT_EQ(static_cast<int>(russianNumberTypeFromText(c.text, c.lines, c.inverse)), c.code)
      << c.text << " lines " << c.lines << " inverse " << c.inverse;
}

// All three inputs decide: 1234AB77 is 5 on two lines, 9 on one inverse line and 11 on two inverse
// lines. Some first letters count as well: TAB12377 is 20, KAB12377 is 24, but MAB12377 is 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RussianNumberTypeTest,
    ::testing::Values(Case{"A123BC77", 1, false, 1}, Case{"A123BC77", 2, false, 2}, Case{"AB12345", 1, false, 3},
                      Case{"AB123456", 1, false, 4}, Case{"1234AB77", 2, false, 5}, Case{"", 2, false, 6},
                      Case{"AB123456", 2, false, 7}, Case{"AB12AB77", 2, false, 8}, Case{"1234AB77", 1, true, 9},
                      Case{"AB123456", 1, true, 10}, Case{"1234AB77", 2, true, 11}, Case{"123AB456", 1, true, 13},
                      Case{"123A45678", 1, true, 14}, Case{"A1234567", 2, true, 15}, Case{"AB123A77", 1, false, 16},
                      Case{"TAB12377", 1, false, 20}, Case{"A123456", 1, true, 21}, Case{"123A45", 1, true, 22},
                      Case{"1234A56", 2, true, 23}, Case{"KAB12377", 1, false, 24}, Case{"KAB12377", 2, false, 25},
                      Case{"CAB12377", 1, false, 27}, Case{"CAB12377", 2, false, 28},
                      // No matching row.
                      Case{"MAB12377", 1, false, 0}, Case{"A123BC77", 1, true, 0}, Case{"A123BC7", 1, false, 0},
                      // An empty text is only known as a two-line, not inverse plate.
                      Case{"", 1, false, 0}, Case{"", 2, true, 0}, Case{"", 1, true, 0},
                      // Only one or two lines are known.
                      Case{"A123BC77", 0, false, 0}, Case{"A123BC77", 3, false, 0}, Case{"", 0, false, 0},
                      Case{"1234AB77", 3, true, 0}));

TEST(DigitMaskTest, MarksDigits) {
  EXPECT_EQ(digitMask("A123BC77"), "01110011");
  EXPECT_EQ(digitMask(""), "");
  // The literal is split because a hex escape takes all hex digits that follow, so the 1 would
  // become part of \x9a.
  EXPECT_EQ(digitMask("\xd0\x9a"
                      "1"),
            "001");  // every byte counts, non-ASCII bytes are no digits
}

}  // namespace
}  // namespace ZorvanNumbers
