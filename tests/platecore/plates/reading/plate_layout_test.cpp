/*
 * Builds network output rows in which chosen symbols score beside the written character, decodes
 * them, and checks which characters the plate layout then replaces. `readingRow` fills the row,
 * and `readAndMend` decodes it and hands the same buffer to `applyPlateLayout`. Decoding has to
 * come first, because it turns the buffer's logits into probabilities in place, and the layout
 * weighs those against its floor. The later tests look at the scores of a changed character, at
 * readings that are shorter than their row, and at `fitsPlateLayout` by itself.
 */
#include "plates/plate_layout.h"

#include <gtest/gtest.h>

#include "plates/plate_text_decoder.h"
#include "reading_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing_support::characterLabels;
using testing_support::TextRow;

constexpr int kRuOneLine = 13, kRuTwoLine = 14, kLvOneLine = 11, kDeOneLine = 47, kDeTwoLine = 48;

// Probabilities just above and just below the least the layout takes.
constexpr float kScores = kLayoutSymbolFloor * 1.5f;
// Both constants follow the floor, but the plain numbers in the cases do not: "ru better of two"
// needs 0.2 to beat `kScores`, which holds only while the floor is under about 0.133.
constexpr float kBelow = kLayoutSymbolFloor * 0.7f;

// Another symbol scoring at character `at` of a reading.
struct Scoring {
  // Counts blanks too: in "A12@OBC77" the O is character 4.
  std::size_t at;
  char symbol;
  // Comes out of the written character's 0.99, so a single rival must stay under 0.495 for the row
  // to read as written; 0.45 leaves 0.54.
  float probability;
};

// A row that reads `text` ('@' the blank), each character a run of two positions, at 0.99 less what the
// other symbols scoring there take.
TextRow readingRow(const std::string& text, const std::vector<Scoring>& others, int positions) {
  TextRow row(positions);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::vector<std::pair<char, float>> probabilities{{text[i], 0.99f}};
    for (const Scoring& s : others)
      if (s.at == i) {
        probabilities.emplace_back(s.symbol, s.probability);
        // The named symbols still add up to 0.99, so `likely` spreads 0.01 over the other classes,
        // about 0.0003 each.
        probabilities[0].second -= s.probability;
      }
    // Character 0 takes positions 1 and 2, character 1 takes 4 and 5. The absent position between
    // them ends the run; without it neighbours would merge into one character. The row needs at
    // least three positions per character.
    const int first = 3 * static_cast<int>(i) + 1;
    row.likely(first, probabilities).likely(first + 1, probabilities);
  }
  return row;
}

// The reading of the row after the layout's choice.
PlateTextReading readAndMend(int type, const std::string& text, const std::vector<Scoring>& others,
                             int inputWidth = 128) {
  TextRow row = readingRow(text, others, plateTextPositions(inputWidth));
  // Only the size of this image matters, for the character boxes; the text comes from the row
  // alone.
  const cv::Mat plate(50, 200, CV_8UC1, cv::Scalar(0));
  PlateTextReading reading = decodePlateTextRow(inputWidth, characterLabels(), row.values.data(), type, plate);
  // Shows that a later difference comes from the layout and not from the decoding. It is an EXPECT
  // because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(reading.text, text) << "the row must read as written";
  applyPlateLayout(type, inputWidth, characterLabels(), row.values.data(), reading.text, reading.charScores);
  return reading;
}

struct Case {
  const char* what;
  int type;
  std::string read;
  std::vector<Scoring> others;
  std::string expected;
  // Being last and having a default, it can be left out of a case; the two-line types give 120,
  // for which the row has 80 positions instead of 50.
  int inputWidth = 128;
};

// A case whose `expected` equals `read` checks that the layout holds back: the text already fits,
// the needed symbol is below the floor, or one change is not enough. In "ru two changes" both
// zeros score, yet AO2OBC77 stays.
TEST(PlateLayout, MendsWhereTheLayoutDecidesAndTheOtherClassScores) {
  const std::vector<Case> cases = {
      {"ru valid text", kRuOneLine, "A123BC77", {{0, '4', 0.3f}, {4, '8', 0.3f}}, "A123BC77"},
      {"ru O for 0", kRuOneLine, "A12OBC77", {{3, '0', kScores}}, "A120BC77"},
      {"ru O, 0 below the floor", kRuOneLine, "A12OBC77", {{3, '0', kBelow}}, "A12OBC77"},
      {"ru 0 for O", kRuOneLine, "A123B077", {{5, 'O', kScores}}, "A123BO77"},
      {"ru B for 8", kRuOneLine, "A1B3BC77", {{2, '8', kScores}}, "A183BC77"},
      {"ru 8 for B", kRuOneLine, "A1238C77", {{4, 'B', kScores}}, "A123BC77"},
      {"ru 8, B below the floor", kRuOneLine, "A1238C77", {{4, 'B', kBelow}}, "A1238C77"},
      {"ru 7 for Y", kRuOneLine, "A123B777", {{5, 'Y', kScores}}, "A123BY77"},
      {"ru Y for 7", kRuOneLine, "AY23BC77", {{1, '7', kScores}}, "A723BC77"},
      // A letter a Russian plate never carries becomes the best of the twelve; the digit would not fit.
      {"ru D for O", kRuOneLine, "A123DC77", {{4, '0', 0.2f}, {4, 'O', kScores}}, "A123OC77"},
      {"ru D, nothing scores", kRuOneLine, "A123DC77", {}, "A123DC77"},
      // A letter outside the twelve is no candidate for a digit's place.
      {"ru 0, only Q scores", kRuOneLine, "A12OBC77", {{3, 'Q', 0.3f}}, "A12OBC77"},
      {"ru two changes", kRuOneLine, "AO2OBC77", {{1, '0', kScores}, {3, '0', kScores}}, "AO2OBC77"},
      {"ru three changes",
       kRuOneLine,
       "OOOOBC77",
       {{0, '0', 0.2f}, {1, '0', 0.2f}, {2, '0', 0.2f}, {3, '0', 0.2f}},
       "OOOOBC77"},
      // Of two layouts one change away, the better scoring symbol's.
      {"ru better of two", kRuOneLine, "A123B777", {{5, 'Y', kScores}, {4, '8', 0.2f}}, "A1238777"},
      {"ru two-line 8 for B", kRuTwoLine, "1234A877", {{5, 'B', kScores}}, "1234AB77", 120},
      {"de dealer O for 0", kDeOneLine, "HHO61365", {{2, '0', kScores}}, "HH061365"},
      {"de dealer, 0 below the floor", kDeOneLine, "HHO61365", {{2, '0', kBelow}}, "HHO61365"},
      {"de letters then digits", kDeOneLine, "HAO6674", {{2, '0', 0.3f}}, "HAO6674"},
      {"de dealer valid", kDeOneLine, "HA06674", {{2, 'O', 0.3f}, {3, 'G', 0.3f}}, "HA06674"},
      // A red plate's 06 read O6 is a red plate's when the 0 scores, whatever else scores; otherwise the
      // reading stays as it is.
      {"de red shape, both score", kDeOneLine, "IO61421", {{1, '0', kScores}, {2, 'G', 0.3f}}, "I061421"},
      {"de red before plain", kDeOneLine, "HH0G1365", {{2, 'O', 0.3f}, {3, '6', kScores}}, "HH061365"},
      {"de red shape, 0 below the floor", kDeOneLine, "IO61421", {{1, '0', kBelow}, {2, 'G', 0.3f}}, "IO61421"},
      {"de historic red plate", kDeOneLine, "HHQ71365", {{2, '0', kScores}}, "HH071365"},
      {"de 1 for I", kDeOneLine, "B11234", {{1, 'I', kScores}}, "BI1234"},
      {"de suffix valid", kDeOneLine, "MAB123E", {{6, '3', 0.3f}}, "MAB123E"},
      {"de three changes", kDeOneLine, "1234567", {{0, 'I', 0.2f}, {1, 'Z', 0.2f}, {2, 'Z', 0.2f}}, "1234567"},
      {"de two-line dealer", kDeTwoLine, "HHO61365", {{2, '0', kScores}}, "HH061365", 120},
      {"other country", kLvOneLine, "HHO61365", {{2, '0', 0.3f}}, "HHO61365"},
  };
  for (const Case& c : cases) {
    const PlateTextReading reading = readAndMend(c.type, c.read, c.others, c.inputWidth);
    EXPECT_EQ(reading.text, c.expected) << c.what;
    // Mending swaps symbols in place, so the scores still pair with the characters one to one.
    EXPECT_EQ(reading.charScores.size(), c.read.size()) << c.what;
  }
}

TEST(PlateLayout, ChangedCharactersTakeTheNewSymbolAndItsProbability) {
  const PlateTextReading reading = readAndMend(kRuOneLine, "A12OBC77", {{3, '0', 0.25f}});
  ASSERT_EQ(reading.charScores.size(), 8u);
  // The old entry is replaced, not kept beside the new one: the O had 0.74 here, and only the 0
  // with its own 0.25 remains.
  EXPECT_EQ(reading.charScores[3].size(), 1u);
  EXPECT_EQ(reading.charScores[3][0].second, "0");
  EXPECT_NEAR(reading.charScores[3][0].first, 0.25f, 1e-4);
  EXPECT_EQ(reading.charScores[2][0].second, "2");
  EXPECT_NEAR(reading.charScores[2][0].first, 0.99f, 1e-4);

  // A blank of the raw text keeps its place; the characters after it are found by their runs.
  const PlateTextReading blank = readAndMend(kRuOneLine, "A12@OBC77", {{3, 'M', 0.45f}, {4, '0', kScores}});
  EXPECT_EQ(blank.text, "A12@0BC77");
  EXPECT_EQ(blank.charScores[4][0].second, "0");
  EXPECT_EQ(blank.charScores[3][0].second, "@");
}

TEST(PlateLayout, ReadingsThatDoNotMatchTheRowAreLeftAlone) {
  TextRow row = readingRow("A12OBC77", {{3, '0', 0.3f}}, 50);
  const cv::Mat plate(50, 200, CV_8UC1, cv::Scalar(0));
  const PlateTextReading reading = decodePlateTextRow(128, characterLabels(), row.values.data(), kRuOneLine, plate);
  std::string text = reading.text.substr(0, 7);
  auto scores = reading.charScores;
  // Text and scores are shortened together, so they agree with each other and only the row, with
  // its eight runs, disagrees.
  scores.pop_back();
  applyPlateLayout(kRuOneLine, 128, characterLabels(), row.values.data(), text, scores);
  EXPECT_EQ(text, "A12OBC7");

  // An empty reading must pass through without anything being indexed or added.
  std::string empty;
  std::vector<std::vector<std::pair<float, std::string>>> none;
  applyPlateLayout(kRuOneLine, 128, characterLabels(), row.values.data(), empty, none);
  EXPECT_TRUE(empty.empty() && none.empty());
}

// Near pairs mark the borders: HH071365 fits but HH081365 does not, MAB123H fits but MAB123X does
// not, and ABCD1234 fits while a fifth letter makes it too long. For the Russian type a single
// digit at the end, as in A123BC7, is too few.
TEST(PlateLayout, Layouts) {
  const std::vector<std::pair<std::string, bool>> german = {
      {"HH061365", true}, {"HH071365", true}, {"H0612", true},      {"HH081365", false}, {"HAO6674", true},
      {"MAB123E", true},  {"MAB123H", true},  {"MAB123X", false},   {"M1234", false},    {"ABCDEF1", false},
      {"AB12345", false}, {"ABCD1234", true}, {"ABCDE1234", false}, {"AB1C", false},     {"ABC", false},
  };
  for (const auto& [text, fits] : german) EXPECT_EQ(fitsPlateLayout(kDeOneLine, text), fits) << text;
  const std::vector<std::pair<std::string, bool>> russian = {
      {"A123BC77", true}, {"A123BC777", true}, {"A123DC77", false}, {"1234AB77", true}, {"A123BC7", false}, {"", false},
  };
  for (const auto& [text, fits] : russian) EXPECT_EQ(fitsPlateLayout(kRuOneLine, text), fits) << text;
  // This type accepts even "1", in line with HHO61365 being left as read for it in the mending
  // cases.
  EXPECT_TRUE(fitsPlateLayout(kLvOneLine, "1"));
}

}  // namespace
}  // namespace ZorvanNumbers
