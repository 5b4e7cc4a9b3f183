/*
 * Runs the string helpers on short inputs, with weight on the edges: empty strings, an empty
 * search text, repeated separators and numbers beyond int. replaceAll and parseInt write through a
 * reference, so their tests look at the changed variable, while the other helpers are judged by
 * what they return. splitString keeps empty pieces, whereas tokenizeLines drops them.
 */
#include "api/text_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ZorvanNumbers;
using ::testing::ElementsAre;

TEST(TextUtils, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  const Case cases[] = {
      {"A123BC", "A123BC", 0},   {"", "ABC", 3},           {"ABC", "", 3}, {"A123BC", "A128BC", 1}, {"ABC", "CAB", 2},
      {"A123BC77", "A123BC", 2}, {"kitten", "sitting", 3}, {"", "", 0},
  };
  for (const Case& c : cases) {
    // The distance must not depend on the order of the arguments. "ABC" and "CAB" are 2 apart:
    // insert a C in front and delete the one at the end.
    EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(TextUtils, ReplaceAllNeverRescansTheReplacement) {
  std::string text = "aaa";
  // Each of the three letters is replaced once, which gives six. Searching the inserted text again
  // would find a new match every time and never finish.
  replaceAll(text, "a", "aa");
  EXPECT_EQ(text, "aaaaaa");

  text = "x--y--z";
  replaceAll(text, "--", "");
  EXPECT_EQ(text, "xyz");

  text = "unchanged";
  // An empty search text would match at every position, so it has to leave the string alone.
  replaceAll(text, "", "boom");
  EXPECT_EQ(text, "unchanged");
}

TEST(TextUtils, SplitKeepsEmptyPieces) {
  EXPECT_THAT(splitString("a.b", "."), ElementsAre("a", "b"));
  EXPECT_THAT(splitString("a.b.c", "."), ElementsAre("a", "b", "c"));
  EXPECT_THAT(splitString("a.", "."), ElementsAre("a", ""));
  EXPECT_THAT(splitString(".a", "."), ElementsAre("", "a"));
  // n separators give n + 1 pieces, so an empty input is one empty piece and ".." is three.
  EXPECT_THAT(splitString("", "."), ElementsAre(""));
  EXPECT_THAT(splitString("..", "."), ElementsAre("", "", ""));
  EXPECT_THAT(splitString("a::b", "::"), ElementsAre("a", "b"));
}

TEST(TextUtils, DigitTests) {
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_TRUE(isDigitChar(c));
    EXPECT_TRUE(isDigitString(std::string(1, c)));
  }
  // '/' and ':' sit directly before '0' and after '9' in ASCII and catch a bound that is off by
  // one.
  for (char c : std::string("/:aA ")) EXPECT_FALSE(isDigitChar(c)) << c;
  struct Case {
    const char* text;
    bool digit;
  };
  // A string comparison against "0" and "9", exact for one-character labels.
  const Case cases[] = {{"", false}, {"A", false}, {"95", false}, {"05", true}, {"/", false}, {":", false}};
  // "05" sorts between "0" and "9" and passes, while "95" sorts after "9" and fails, so longer
  // strings of digits get no reliable answer.
  for (const Case& c : cases) EXPECT_EQ(isDigitString(c.text), c.digit) << c.text;
}

TEST(TextUtils, SmallHelpers) {
  EXPECT_EQ(removeChar("A@12@@3", '@'), "A123");
  EXPECT_EQ(removeChar("", '@'), "");

  EXPECT_TRUE(endsWith("model.engine", ".engine"));
  EXPECT_TRUE(endsWith("x", ""));
  EXPECT_FALSE(endsWith("engine", "model.engine"));

  int value = -1;
  EXPECT_TRUE(parseInt("42", value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(parseInt("-7", value));
  EXPECT_EQ(value, -7);
  EXPECT_FALSE(parseInt("12x", value));
  // Empty text succeeds and sets 0, so a caller cannot tell it from "0" by the result.
  EXPECT_TRUE(parseInt("", value));
  EXPECT_EQ(value, 0);
  // Values beyond int saturate instead of wrapping.
  EXPECT_TRUE(parseInt("4294967338", value));
  // 4294967338 is 2^32 + 42, so wrapping would yield 42 and look like a valid number.
  EXPECT_EQ(value, 2147483647);
  EXPECT_TRUE(parseInt("-4294967338", value));
  // Written as a subtraction because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(value, -2147483647 - 1);
}

TEST(TextUtils, TokenizeLines) {
  // Each character of the second argument separates on its own, and line breaks split as well,
  // even when that argument is empty as in the next check.
  EXPECT_THAT(tokenizeLines("a b,,c\n\nd", " ,"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(tokenizeLines("one line\n\nsecond\n", ""), ElementsAre("one line", "second"));
  EXPECT_TRUE(tokenizeLines("", " ").empty());
}
