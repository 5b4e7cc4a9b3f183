#include "plates/plate_layout.h"

#include <cstddef>
#include <string_view>

#include "api/plate_country.h"
#include "api/text_utils.h"
#include "plates/plate_text_decoder.h"
#include "plates/plate_type_mapping.h"
#include "plates/track_finalizer.h"

namespace ZorvanNumbers {

namespace {

constexpr int kClasses = 37;
constexpr int kSymbols = 36;  // the classes before the blank
constexpr char kBlank = '@';
constexpr std::string_view kRussianLetters = "ABEKMHOPCTYX";

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

bool isRussianLetter(char c) { return kRussianLetters.find(c) != std::string_view::npos; }

bool fitsRussian(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigitChar(c) && !isRussianLetter(c)) return false;
  const int n = russianRegionSplit(text);
  return validateRussianParts(text.substr(0, static_cast<std::size_t>(n)), text.substr(static_cast<std::size_t>(n)));
}

bool fitsGerman(const std::string& text) {
  std::size_t letters = 0;
  while (letters < text.size() && isLetter(text[letters])) ++letters;
  std::size_t digits = 0;
  while (letters + digits < text.size() && isDigitChar(text[letters + digits])) ++digits;
  const std::size_t rest = text.size() - letters - digits;
  const bool suffix = rest == 0 || (rest == 1 && (text.back() == 'E' || text.back() == 'H'));
  if (suffix && letters >= 2 && letters <= 5 && digits >= 1 && digits <= 4 && letters + digits <= 8) return true;
  // Red plates: the district, "06" (dealers) or "07" (historic vehicles), then the number.
  return rest == 0 && letters >= 1 && letters <= 3 && digits >= 3 && digits <= 6 && text[letters] == '0' &&
         (text[letters + 1] == '6' || text[letters + 1] == '7');
}

// A symbol a character may become: its class and probability at the character's read position.
struct Alternative {
  std::size_t character = 0;  // index in the text without blanks
  int symbolClass = 0;
  char symbol = 0;
  float probability = 0.0f;
};

// The best scoring of the classes whose one-character label `wanted` accepts, when it reaches the floor.
template <typename Wanted>
void addBestOf(const std::vector<std::string>& labels, const float* probabilities, std::size_t character, Wanted wanted,
               std::vector<Alternative>& out) {
  Alternative best{character, -1, 0, 0.0f};
  for (int k = 0; k < kSymbols; ++k) {
    const std::string& label = labels[static_cast<std::size_t>(k)];
    if (label.size() != 1 || !wanted(label[0])) continue;
    if (probabilities[k] > best.probability) best = {character, k, label[0], probabilities[k]};
  }
  if (best.symbolClass >= 0 && best.probability >= kLayoutSymbolFloor) out.push_back(best);
}

struct Search {
  bool (*fits)(const std::string&);
  const std::vector<std::vector<Alternative>>& alternatives;
  std::string text;
  std::vector<Alternative> chosen;
  std::vector<Alternative> best;
  float bestScore = 0.0f;

  // Every way of changing `left` more characters from `from` on; the fitting text whose changes score
  // highest together is kept.
  void changes(std::size_t from, int left, float score) {
    if (left == 0) {
      if (fits(text) && (best.empty() || score > bestScore)) {
        best = chosen;
        bestScore = score;
      }
      return;
    }
    for (std::size_t i = from; i < alternatives.size(); ++i)
      for (const Alternative& a : alternatives[i]) {
        const char kept = text[i];
        text[i] = a.symbol;
        chosen.push_back(a);
        changes(i + 1, left - 1, score * a.probability);
        chosen.pop_back();
        text[i] = kept;
      }
  }
};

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
  if (rawText.empty() || charScores.size() != rawText.size() || labels.size() < static_cast<std::size_t>(kSymbols))
    return;

  std::string text;
  std::vector<std::size_t> rawIndex;
  for (std::size_t i = 0; i < rawText.size(); ++i)
    if (rawText[i] != kBlank) {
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
    const float* probabilities = row + positions + static_cast<std::ptrdiff_t>(read) * kClasses;
    const char c = text[k];
    if (isDigitChar(c)) {
      addBestOf(labels, probabilities, k, letter, alternatives[k]);
    } else if (isLetter(c)) {
      addBestOf(labels, probabilities, k, isDigitChar, alternatives[k]);
      if (russian && !isRussianLetter(c)) addBestOf(labels, probabilities, k, isRussianLetter, alternatives[k]);
    }
  }

  Search search{russian ? fitsRussian : fitsGerman, alternatives, text, {}, {}, 0.0f};
  for (int n = 1; n <= kLayoutMaxChanges && search.best.empty(); ++n) search.changes(0, n, 1.0f);
  for (const Alternative& a : search.best) {
    const std::size_t i = rawIndex[a.character];
    rawText[i] = a.symbol;
    charScores[i] = {{a.probability, labels[static_cast<std::size_t>(a.symbolClass)]}};
  }
}

}  // namespace ZorvanNumbers
