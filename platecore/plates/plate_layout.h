#pragma once

// The plate layout decides between similar shapes. Where a country's layout fixes a position as a
// letter or a digit, a reading that breaks every layout of the country, while the other class of
// symbol scores at the positions it breaks, is read as the layout has it (O and 0, B and 8, G and 6,
// I and 1 ...).
//
// Layouts, over the text without blanks:
// - Russian (ru_1line, ru_2line): number and region as track finalisation splits and checks them, every
//   letter one of A B E K M H O P C T Y X.
// - German (de_1line, de_2line): 2 to 5 letters (district, then letters), 1 to 4 digits, at most 8 of
//   them, then an optional E or H; red plates: 1 to 3 district letters, "06" or "07", 1 to 4 digits.

#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

// Least probability of the other class's symbol at a position the layout changes.
constexpr float kLayoutSymbolFloor = 0.03f;

// Most positions the layout changes in one reading: one, so that a plate of another country or a sign
// seldom becomes a text of the layout.
constexpr int kLayoutMaxChanges = 1;

// Whether `text` (without blanks) fits a layout of the plate type's country; true for a type whose
// country has no layout here.
bool fitsPlateLayout(int plateType, const std::string& text);

// Applied to a reading of decodePlateText (or decodePlateTextRow). `row` is the decoded output row of
// a character network whose input is `inputWidth` wide and whose classes are `labels`: after decoding it
// holds every position's presence and class probabilities. `rawText` and `charScores` are the reading.
// When the plate type has layouts and the text fits none of them, the layout fitted with the fewest
// changed characters (at most kLayoutMaxChanges) is taken, every changed character becoming the best
// symbol of the other class (letter or digit; a Russian letter outside the twelve may also become the
// best of the twelve) at its run's read position, which must score at least kLayoutSymbolFloor there.
// Of several such texts the one whose new symbols gain most over the symbols read (the product of their
// probability ratios) wins; a German red plate's wins over the others. A German reading that is a red
// plate's but for a letter O, Q or D for its 0 becomes only a red plate's. The changed characters of
// `rawText` and their `charScores` entries (the new symbol and its probability) are replaced. A text that
// fits a layout, an empty reading and a reading whose runs do not match the row are left alone.
void applyPlateLayout(int plateType, int inputWidth, const std::vector<std::string>& labels, const float* row,
                      std::string& rawText, std::vector<std::vector<std::pair<float, std::string>>>& charScores);

}  // namespace ZorvanNumbers
