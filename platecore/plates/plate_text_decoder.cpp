#include "plates/plate_text_decoder.h"

#include <algorithm>
#include <cmath>

#include "api/global_logger.h"
#include "diagnostics/benchmark_scope.h"

namespace ZorvanNumbers {

namespace {

constexpr int kClasses = 37;
constexpr int kBlank = 36;
constexpr int kTwoLineInputWidth = 120;

}  // namespace

int plateTextPositions(int inputWidth) { return inputWidth == kTwoLineInputWidth ? 80 : 50; }

int plateTextRowLength(int inputWidth) { return plateTextPositions(inputWidth) * (kClasses + 1); }

void decodePlateTextRow(int inputWidth, const std::vector<std::string>& labels, float* output,
                        const int& plateType, std::vector<cv::Rect>& charBoxes,
                        std::vector<std::vector<std::pair<float, std::string>>>& charScores,
                        const cv::Mat& plateImage, std::string& text) {
    charBoxes.clear();
    charScores.clear();
    text.clear();
    if (plateType == 0) return;
    if (labels.size() < static_cast<size_t>(kClasses))
        logAndThrow("Character network has " + std::to_string(labels.size()) + " labels, expected " +
                    std::to_string(kClasses));

    ZBenchmark::Scope scope("prepare");
    const bool twoLine = inputWidth == kTwoLineInputWidth;
    const int positions = plateTextPositions(inputWidth);
    float* presence = output;
    float* classes = output + positions;

    for (int j = 0; j < positions; ++j) {
        presence[j] = 1.0f / (std::exp(-presence[j]) + 1.0f);
        float* logits = classes + j * kClasses;
        // Shifting by the largest logit keeps exp finite and leaves the softmax unchanged.
        const float top = *std::max_element(logits, logits + kClasses);
        float sum = 0.0f;
        for (int k = 0; k < kClasses; ++k) {
            logits[k] = std::exp(logits[k] - top);
            sum += logits[k];
        }
        for (int k = 0; k < kClasses; ++k) logits[k] /= sum;
    }

    // Best symbol of every present position: the best of the 36 non-blank classes, replaced by the
    // blank when the blank is strictly more probable.
    std::vector<std::pair<int, float>> best(positions, {0, 0.0f});
    std::vector<bool> present(positions + 1, false);
    float confidenceSum = 0.0f;
    int counter = 1;
    for (int j = 0; j < positions; ++j) {
        if (!(presence[j] > 0.5f)) continue;
        present[j] = true;
        const float* p = classes + j * kClasses;
        int bestClass = 0;
        float bestProbability = 0.0f;
        for (int k = 0; k < kBlank; ++k)
            if (p[k] > bestProbability) {
                bestProbability = p[k];
                bestClass = k;
            }
        confidenceSum += bestProbability;
        ++counter;
        best[j] = p[kBlank] > bestProbability ? std::make_pair(kBlank, p[kBlank])
                                              : std::make_pair(bestClass, bestProbability);
    }
    if (confidenceSum / static_cast<float>(counter) < 0.75f) return;

    scope.mark("text");
    const float cell = static_cast<float>(plateImage.cols) / static_cast<float>(positions);
    const int height = plateImage.rows;
    int start = -1;
    for (int j = 0; j <= positions; ++j) {
        if (present[j]) {
            if (start < 0) start = j;
            continue;
        }
        if (start < 0) continue;
        const int end = j - 1;
        const std::pair<int, float>& symbol = best[(start + end) / 2];
        const std::string& label = labels[static_cast<size_t>(symbol.first)];
        charScores.push_back({{symbol.second, label}});
        text += label;

        const float c = static_cast<float>(start) * cell;
        const float d = static_cast<float>(end - start) * cell;
        if (!twoLine)
            charBoxes.emplace_back(static_cast<int>(c), 0, static_cast<int>(d + cell), height);
        else if (c < 100.0f)
            charBoxes.emplace_back(static_cast<int>(2 * c), 0, static_cast<int>(2 * (d + cell)), height / 2);
        else
            charBoxes.emplace_back(static_cast<int>(2 * (c - 100.0f)), height / 2, static_cast<int>(2 * (d + cell)),
                                   height / 2);
        start = -1;
    }
}

void decodePlateText(const NetContainer<std::string>& ocrNet, float* output, const int& plateType,
                     std::vector<cv::Rect>& charBoxes,
                     std::vector<std::vector<std::pair<float, std::string>>>& charScores, const cv::Mat& plateImage,
                     std::string& text) {
    decodePlateTextRow(ocrNet.params.width, ocrNet.labels, output, plateType, charBoxes, charScores, plateImage,
                       text);
}

}  // namespace ZorvanNumbers
