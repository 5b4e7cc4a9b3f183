#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

// One observation of a plate in one frame: where it is, its corners, its type
// scores and its text with per-character boxes and scores.
class PlateCandidate {
 public:
  PlateCandidate();

  int frameWidth = 0;
  int frameHeight = 0;
  cv::Mat frame;  // kept only for dataset saving; shares the frame's pixels
  int missedFrames = 0;
  uint64_t frameLabel = 0;
  uint64_t frameIndex = 0;
  cv::Rect plateRect;
  cv::Rect contextRect;
  std::vector<cv::Rect> charBoxes;
  std::vector<std::vector<std::pair<float, std::string>>> charScores;
  std::vector<cv::Point2f> corners;  // top-left, top-right, bottom-right, bottom-left
  bool inverse = false;
  std::vector<std::pair<float, int>> typeScores;

  // The text as decoded, with the blank symbol '@' where the blank class won.
  std::string rawText() const { return rawText_; }
  // The raw text without '@'.
  std::string text() const { return text_; }
  // Sets the raw text and the clean text together.
  void setText(const std::string& s);
  bool hasNoRawText() const { return rawText_.empty(); }

  // Mean of the first four corners (of those present when there are fewer).
  cv::Point2f cornersCenter() const;
  // Mean / minimum of each character's first score; 0 without characters.
  float meanCharConfidence() const;
  float minCharConfidence() const;
  // Characters of the raw text, blanks excluded, whose first score is below 0.7.
  float countLowConfidenceChars() const;
  // Bounding box of the corners grown by 15 px left/right and 7 px up/down,
  // clipped to the frame; empty when nothing is left.
  cv::Rect cornersBoundingRect() const;

 private:
  std::string rawText_;
  std::string text_;
};

}  // namespace ZorvanNumbers
