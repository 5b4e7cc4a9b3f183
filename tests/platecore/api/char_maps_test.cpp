/*
 * Checks the tables that turn recognised plate characters into local letters, and the conversion
 * of whole strings through them. A single character missing from the table makes the whole
 * conversion throw.
 */
#include "api/char_maps.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "api/table_lookup.h"

using namespace ZorvanNumbers;

TEST(CharMaps, HoldDigitsAndTheirLetters) {
  // 10 digits and 12 letters make 22 here; 10 digits and 26 letters make 36 below.
  EXPECT_EQ(RussianPlateCharMap.size(), 22u);
  EXPECT_EQ(LatinPlateCharMap.size(), 36u);
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_EQ(RussianPlateCharMap.at(c), static_cast<wchar_t>(c));
    EXPECT_EQ(LatinPlateCharMap.at(c), static_cast<wchar_t>(c));
  }
  for (char c : std::string("ABCEHKMPTXYO")) {
    EXPECT_EQ(RussianPlateCharMap.count(c), 1u) << c;
  }
}

TEST(CharMaps, TransliterationByMap) {
  struct Case {
    const char* text;
    std::wstring latin;  // empty with latinThrows
    bool latinThrows;
    std::wstring russian;  // empty with russianThrows
    bool russianThrows;
  };
  const Case cases[] = {
      {"", L"", false, L"", false},
      {"0123456789", L"0123456789", false, L"0123456789", false},
      {"ABCEHKMPTXYO", L"ABCEHKMPTXYO", false,
       L"\u0410\u0412\u0421\u0415\u041D\u041A\u041C\u0420\u0422\u0425\u0423\u041E", false},
      {"D123", L"D123", false, L"", true},
      {"ZQ9", L"ZQ9", false, L"", true},
      {"a123", L"", true, L"", true},
      {"A 12", L"", true, L"", true},
      {"A.12", L"", true, L"", true},
  };
  for (const Case& c : cases) {
    if (c.latinThrows) {
      EXPECT_THROW(transliterateToLocal(LatinPlateCharMap, c.text), std::out_of_range) << c.text;
    } else {
      EXPECT_EQ(transliterateToLocal(LatinPlateCharMap, c.text), c.latin) << c.text;
    }
    if (c.russianThrows) {
      EXPECT_THROW(transliterateToLocal(RussianPlateCharMap, c.text), std::out_of_range) << c.text;
    } else {
      EXPECT_EQ(transliterateToLocal(RussianPlateCharMap, c.text), c.russian) << c.text;
    }
  }
}

TEST(CharMaps, MissingKeyTextIsTheTableText) {
  // Caught by hand because the message matters too; D is in the Latin map but not in this one.
  try {
    tableAt(RussianPlateCharMap, 'D');
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}
