#include "plates/plate_layout.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "api/plate_country.h"
#include "api/text_utils.h"
#include "plates/plate_text_decoder.h"
#include "plates/plate_type_mapping.h"
#include "plates/track_finalizer.h"

namespace ZorvanNumbers {

namespace {

constexpr char kBlankSymbol = '@';
constexpr std::string_view kRussianLetters = "ABEKMHOPCTYX";
// Letters a red plate's 0 is read as.
constexpr std::string_view kLettersLikeZero = "OQD";

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

bool isRussianLetter(char c) { return kRussianLetters.find(c) != std::string_view::npos; }

bool fitsRussian(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigitChar(c) && !isRussianLetter(c)) return false;
  const int n = russianRegionSplit(text);
  return validateRussianParts(text.substr(0, static_cast<std::size_t>(n)), text.substr(static_cast<std::size_t>(n)));
}

// Lengths of the leading letters, of the digits after them and of what follows.
struct Groups {
  std::size_t letters = 0;
  std::size_t digits = 0;
  std::size_t rest = 0;
};

Groups groupsOf(const std::string& text) {
  Groups g;
  while (g.letters < text.size() && isLetter(text[g.letters])) ++g.letters;
  while (g.letters + g.digits < text.size() && isDigitChar(text[g.letters + g.digits])) ++g.digits;
  g.rest = text.size() - g.letters - g.digits;
  return g;
}

// The district and the letters, 2 to 5 together, 1 to 4 digits, at most 8 of them, then an optional E or H.
bool fitsGermanPlain(const std::string& text) {
  const Groups g = groupsOf(text);
  const bool suffix = g.rest == 0 || (g.rest == 1 && (text.back() == 'E' || text.back() == 'H'));
  return suffix && g.letters >= 2 && g.letters <= 5 && g.digits >= 1 && g.digits <= 4 && g.letters + g.digits <= 8;
}

// Red plates: the district, "06" (dealers) or "07" (historic vehicles), then 1 to 4 digits.
bool fitsGermanRed(const std::string& text) {
  const Groups g = groupsOf(text);
  return g.rest == 0 && g.letters >= 1 && g.letters <= 3 && g.digits >= 3 && g.digits <= 6 && text[g.letters] == '0' &&
         (text[g.letters + 1] == '6' || text[g.letters + 1] == '7');
}

bool fitsGerman(const std::string& text) { return fitsGermanPlain(text) || fitsGermanRed(text); }

// A red plate read with a letter for the 0 of its "06" or "07".
bool readsAsRedPlate(const std::string& text) {
  const Groups g = groupsOf(text);
  if (g.letters < 2 || g.rest != 0 || kLettersLikeZero.find(text[g.letters - 1]) == std::string_view::npos)
    return false;
  std::string zero = text;
  zero[g.letters - 1] = '0';
  return fitsGermanRed(zero);
}

// A symbol a character may become, with its probability at the character's read position and that
// probability over the one of the symbol read.
struct Alternative {
  std::size_t character = 0;  // index in the text without blanks
  int symbolClass = 0;
  char symbol = 0;
  float probability = 0.0f;
  float gain = 0.0f;
};

// The best scoring of the classes whose one-character label `wanted` accepts, when it reaches the floor.
template <typename Wanted>
void addBestOf(const std::vector<std::string>& labels, const float* probabilities, std::size_t character, float read,
               Wanted wanted, std::vector<Alternative>& out) {
  Alternative best{character, -1, 0, 0.0f, 0.0f};
  for (int k = 0; k < kPlateTextBlankClass; ++k) {
    const std::string& label = labels[static_cast<std::size_t>(k)];
    if (label.size() != 1 || !wanted(label[0])) continue;
    if (probabilities[k] > best.probability) best = {character, k, label[0], probabilities[k], 0.0f};
  }
  if (best.symbolClass < 0 || best.probability < kLayoutSymbolFloor) return;
  best.gain = best.probability / std::max(read, best.probability);
  out.push_back(best);
}

// One way of fitting a layout: the changed characters and how much more likely they make the text.
struct Fit {
  std::vector<Alternative> changes;
  float score = 1.0f;
  std::string text;
};

// Every way of changing `left` more characters from character `from` on that fits `fits`.
void collectFits(const std::vector<std::vector<Alternative>>& alternatives, bool (*fits)(const std::string&),
                 std::size_t from, int left, Fit& current, std::vector<Fit>& out) {
  if (left == 0) {
    if (fits(current.text)) out.push_back(current);
    return;
  }
  for (std::size_t i = from; i < alternatives.size(); ++i)
    for (const Alternative& a : alternatives[i]) {
      const char kept = current.text[i];
      const float score = current.score;
      current.text[i] = a.symbol;
      current.score *= a.gain;
      current.changes.push_back(a);
      collectFits(alternatives, fits, i + 1, left - 1, current, out);
      current.changes.pop_back();
      current.score = score;
      current.text[i] = kept;
    }
}

}  // namespace

bool fitsPlateLayout(int plateType, const std::string& text) {
  switch (plateTypeCountry(plateType)) {
    case PlateCountry::RU:
      return fitsRussian(text);
    case PlateCountry::DE:
      return fitsGerman(text);
    default:
      return true;
  }
}

void applyPlateLayout(int plateType, int inputWidth, const std::vector<std::string>& labels, const float* row,
                      std::string& rawText, std::vector<std::vector<std::pair<float, std::string>>>& charScores) {
  const PlateCountry country = plateTypeCountry(plateType);
  if (country != PlateCountry::RU && country != PlateCountry::DE) return;
  if (rawText.empty() || charScores.size() != rawText.size() ||
      labels.size() < static_cast<std::size_t>(kPlateTextBlankClass))
    return;

  std::string text;
  std::vector<std::size_t> rawIndex;
  for (std::size_t i = 0; i < rawText.size(); ++i)
    if (rawText[i] != kBlankSymbol) {
      text += rawText[i];
      rawIndex.push_back(i);
    }
  if (text.empty() || fitsPlateLayout(plateType, text)) return;

  const int positions = plateTextPositions(inputWidth);
  const std::vector<PlateTextRun> runs = plateTextRuns(row, positions);
  if (runs.size() != rawText.size()) return;

  const bool russian = country == PlateCountry::RU;
  const auto letter = [russian](char c) { return russian ? isRussianLetter(c) : isLetter(c); };
  std::vector<std::vector<Alternative>> alternatives(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int read = runs[rawIndex[k]].readPosition();
    const float* probabilities = row + positions + static_cast<std::ptrdiff_t>(read) * kPlateTextClasses;
    const float readProbability = charScores[rawIndex[k]].empty() ? 0.0f : charScores[rawIndex[k]][0].first;
    const char c = text[k];
    if (isDigitChar(c)) {
      addBestOf(labels, probabilities, k, readProbability, letter, alternatives[k]);
    } else if (isLetter(c)) {
      addBestOf(labels, probabilities, k, readProbability, isDigitChar, alternatives[k]);
      if (russian && !isRussianLetter(c))
        addBestOf(labels, probabilities, k, readProbability, isRussianLetter, alternatives[k]);
    }
  }

  // A German reading that fits a red plate, or reads as one, is taken only as a red plate: a "06" or
  // "07" read with a letter for its 0 looks as much like a red plate as like a G or a T read as 6 or 7.
  bool (*fits)(const std::string&) = russian ? fitsRussian : fitsGerman;
  const bool redOnly = !russian && readsAsRedPlate(text);
  for (int n = 1; n <= kLayoutMaxChanges; ++n) {
    std::vector<Fit> found;
    Fit start{{}, 1.0f, text};
    collectFits(alternatives, redOnly ? fitsGermanRed : fits, 0, n, start, found);
    if (found.empty()) continue;
    if (!russian && std::any_of(found.begin(), found.end(), [](const Fit& f) { return fitsGermanRed(f.text); }))
      found.erase(std::remove_if(found.begin(), found.end(), [](const Fit& f) { return !fitsGermanRed(f.text); }),
                  found.end());
    const Fit& best =
        *std::max_element(found.begin(), found.end(), [](const Fit& a, const Fit& b) { return a.score < b.score; });
    for (const Alternative& a : best.changes) {
      const std::size_t i = rawIndex[a.character];
      rawText[i] = a.symbol;
      charScores[i] = {{a.probability, labels[static_cast<std::size_t>(a.symbolClass)]}};
    }
    return;
  }
}

}  // namespace ZorvanNumbers
