/*
 * Turns one row of network logits into text, character boxes and scores. The row is rewritten as
 * probabilities in place, then each present position gets its best symbol, and a mean-confidence
 * test may reject the whole plate. What passes is grouped into runs of neighbouring present
 * positions, each yielding one character. Callers check the row with checkPlateTextRows first,
 * since decoding gets a bare pointer and cannot tell its length.
 */
#include "plates/plate_text_decoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "api/global_logger.h"
#include "diagnostics/benchmark_scope.h"

namespace ZorvanNumbers {

namespace {

constexpr int kTwoLineInputWidth = 120;

bool isPresent(float presence) { return presence > 0.5f; }

}  // namespace

// Presences 0.2, 0.9, 0.8, 0.1, 0.7 give the runs 1-2 and 4-4; with nothing present the result is
// empty.
std::vector<PlateTextRun> plateTextRuns(const float* presence, int positions) {
  std::vector<PlateTextRun> runs;
  int start = -1;
  // Position `positions` counts as absent and closes a run that reaches the end.
  for (int j = 0; j <= positions; ++j) {
    if (j < positions && isPresent(presence[j])) {
      if (start < 0) start = j;
      continue;
    }
    if (start >= 0) runs.push_back({start, j - 1});
    start = -1;
  }
  return runs;
}

int plateTextPositions(int inputWidth) { return inputWidth == kTwoLineInputWidth ? 80 : 50; }

int plateTextRowLength(int inputWidth) { return plateTextPositions(inputWidth) * (kPlateTextClasses + 1); }

void checkPlateTextRows(const cv::Mat& output, std::size_t rowValues, int inputWidth) {
  const auto expected = static_cast<std::size_t>(plateTextRowLength(inputWidth));
  // Decoding walks the row by pointer arithmetic, so gaps or another element type would yield
  // wrong values. A longer row passes.
  if (output.type() != CV_32F || !output.isContinuous() || rowValues < expected)
    logAndThrow("Character network output has " + std::to_string(rowValues) + " values, expected " +
                std::to_string(expected));
}

PlateTextReading decodePlateTextRow(int inputWidth, const std::vector<std::string>& labels, float* output,
                                    int plateType, const cv::Mat& plateImage) {
  PlateTextReading reading;
  if (plateType == 0) return reading;
  // Checked before the row is modified, because class numbers up to 36 index the labels below.
  if (labels.size() < static_cast<size_t>(kPlateTextClasses))
    logAndThrow("Character network has " + std::to_string(labels.size()) + " labels, expected " +
                std::to_string(kPlateTextClasses));

  ZBenchmark::Scope scope("prepare");
  const bool twoLine = inputWidth == kTwoLineInputWidth;
  const int positions = plateTextPositions(inputWidth);
  float* presence = output;
  float* classes = output + positions;

  for (int j = 0; j < positions; ++j) {
    // A second decode would squash the probabilities again: a presence of 0.1 would become about
    // 0.52 and count as present.
    presence[j] = 1.0f / (std::exp(-presence[j]) + 1.0f);
    float* logits = classes + j * kPlateTextClasses;
    // Shifting by the largest logit keeps exp finite and leaves the softmax unchanged.
    const float top = *std::max_element(logits, logits + kPlateTextClasses);
    float sum = 0.0f;
    for (int k = 0; k < kPlateTextClasses; ++k) {
      logits[k] = std::exp(logits[k] - top);
      sum += logits[k];
    }
    for (int k = 0; k < kPlateTextClasses; ++k) logits[k] /= sum;
  }

  // Best symbol of every present position: the best of the 36 non-blank classes, replaced by the
  // blank when the blank is strictly more probable.
  std::vector<std::pair<int, float>> best(positions, {0, 0.0f});
  float confidenceSum = 0.0f;
  // Starting at one avoids a division by zero when nothing is present and holds back short
  // readings: two positions at 1.0 give 2/3 and fail, three give 0.75 and pass.
  int counter = 1;
  for (int j = 0; j < positions; ++j) {
    if (!isPresent(presence[j])) continue;
    const float* p = classes + j * kPlateTextClasses;
    int bestClass = 0;
    float bestProbability = 0.0f;
    for (int k = 0; k < kPlateTextBlankClass; ++k)
      if (p[k] > bestProbability) {
        bestProbability = p[k];
        bestClass = k;
      }
    // The non-blank best is summed even where the blank wins, so confident blanks pull the mean
    // down.
    confidenceSum += bestProbability;
    ++counter;
    best[j] = p[kPlateTextBlankClass] > bestProbability ? std::make_pair(kPlateTextBlankClass, p[kPlateTextBlankClass])
                                                        : std::make_pair(bestClass, bestProbability);
  }
  if (confidenceSum / static_cast<float>(counter) < 0.75f) return reading;

  scope.mark("text");
  const float cell = static_cast<float>(plateImage.cols) / static_cast<float>(positions);
  const int height = plateImage.rows;
  for (const PlateTextRun& run : plateTextRuns(presence, positions)) {
    const int start = run.first;
    const int end = run.last;
    // A run from 4 to 7 is read at position 5, and the symbols of its other positions are ignored.
    // The read position lies inside the run, so its entry was filled above.
    const std::pair<int, float>& symbol = best[static_cast<size_t>(run.readPosition())];
    const std::string& label = labels[static_cast<size_t>(symbol.first)];
    // Each run adds one entry, blanks included, so with one-character labels the scores and the
    // text share indices, as applyPlateLayout requires.
    reading.charScores.push_back({{symbol.second, label}});
    reading.text += label;

    // For a two-line plate image 200 pixels wide a cell is 2.5 pixels: a run starting at position
    // 44 gives c = 110, past 100, so its box starts at x = 20 in the lower half.
    const float c = static_cast<float>(start) * cell;
    const float d = static_cast<float>(end - start) * cell;
    if (!twoLine)
      reading.charBoxes.emplace_back(static_cast<int>(c), 0, static_cast<int>(d + cell), height);
    else if (c < 100.0f)
      reading.charBoxes.emplace_back(static_cast<int>(2 * c), 0, static_cast<int>(2 * (d + cell)), height / 2);
    else
      reading.charBoxes.emplace_back(static_cast<int>(2 * (c - 100.0f)), height / 2, static_cast<int>(2 * (d + cell)),
                                     height / 2);
  }
  return reading;
}

void decodePlateText(const NetContainer<std::string>& ocrNet, float* output, const int& plateType,
                     std::vector<cv::Rect>& charBoxes,
                     std::vector<std::vector<std::pair<float, std::string>>>& charScores, const cv::Mat& plateImage,
                     std::string& text) {
  // Cleared before decoding, so a failed decode leaves no stale reading.
  charBoxes.clear();
  charScores.clear();
  text.clear();
  PlateTextReading reading = decodePlateTextRow(ocrNet.params.width, ocrNet.labels, output, plateType, plateImage);
  charBoxes = std::move(reading.charBoxes);
  charScores = std::move(reading.charScores);
  text = std::move(reading.text);
}

}  // namespace ZorvanNumbers
