#pragma once

// Decoding of one output row of a character network into the plate text.
//
// A row holds P presence logits, then P x 37 class logits (position-major); P is 80 for the two-line
// networks (input width 120) and 50 for the one-line ones. Class 36 is the blank "@".

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "inference/net_container.h"

namespace ZorvanNumbers {

// Classes of every position: "0"-"9", "A"-"Z", then the blank.
constexpr int kPlateTextClasses = 37;
constexpr int kPlateTextBlankClass = 36;

// Positions of a character network whose input is `inputWidth` wide.
int plateTextPositions(int inputWidth);

// Values one output row holds for a network whose input is `inputWidth` wide: P x 38.
int plateTextRowLength(int inputWidth);

// Throws (logged) unless `output` is continuous 32-bit floats and its rows of `rowValues` values hold
// plateTextRowLength(inputWidth) each: the decoder reads, and rewrites in place, a whole row.
void checkPlateTextRows(const cv::Mat& output, std::size_t rowValues, int inputWidth);

// A run of present positions (presence above 0.5), from its first to its last position; its character
// is read at the lower middle position.
struct PlateTextRun {
  int first = 0;
  int last = 0;
  int readPosition() const { return (first + last) / 2; }
};

// The runs of `positions` presence probabilities, in order.
std::vector<PlateTextRun> plateTextRuns(const float* presence, int positions);

// What one output row reads: all empty when the plate is not read.
struct PlateTextReading {
  std::string text;
  std::vector<cv::Rect> charBoxes;  // in pixels of the plate image
  std::vector<std::vector<std::pair<float, std::string>>> charScores;
};

// Decodes `output` (one row of plateTextRowLength values, turned into probabilities in place, so a row
// can be decoded only once) of a network with input width `inputWidth` and class labels `labels`.
// Reads one character per run of present positions (presence above 0.5), from the run's lower middle
// position; the box of the character is in pixels of `plateImage`. A plate whose mean best non-blank
// probability (over one more than the present positions) is below 0.75 is not read. Plate type 0 is
// never read.
PlateTextReading decodePlateTextRow(int inputWidth, const std::vector<std::string>& labels, float* output,
                                    int plateType, const cv::Mat& plateImage);

// decodePlateTextRow with the network's input width and labels, into the given outputs (cleared first).
void decodePlateText(const NetContainer<std::string>& ocrNet, float* output, const int& plateType,
                     std::vector<cv::Rect>& charBoxes,
                     std::vector<std::vector<std::pair<float, std::string>>>& charScores, const cv::Mat& plateImage,
                     std::string& text);

}  // namespace ZorvanNumbers
