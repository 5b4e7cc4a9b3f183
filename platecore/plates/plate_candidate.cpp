/*
 * Holds one plate reading and derives summary values from it: a centre, confidence figures and a
 * padded box. setText keeps the raw and the cleaned text in step, while the other results are
 * computed from the public fields on each call, so they follow later changes to those fields.
 */
#include "plates/plate_candidate.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "api/rect_utils.h"
#include "api/text_utils.h"

namespace ZorvanNumbers {

PlateCandidate::PlateCandidate() { corners.reserve(4); }

void PlateCandidate::setText(const std::string& s) {
  rawText_ = s;
  text_ = removeChar(s, '@');
}

cv::Point2f PlateCandidate::cornersCenter() const {
  const size_t n = std::min<size_t>(corners.size(), 4);
  if (n == 0) return cv::Point2f(0.0f, 0.0f);
  if (n == 4)
    return cv::Point2f((corners[0].x + corners[1].x + corners[2].x + corners[3].x) * 0.25f,
                       (corners[0].y + corners[1].y + corners[2].y + corners[3].y) * 0.25f);
  cv::Point2f sum(0.0f, 0.0f);
  for (size_t i = 0; i < n; ++i) sum += corners[i];
  return sum / static_cast<float>(n);
}

namespace {

float firstScore(const std::vector<std::pair<float, std::string>>& scores) {
  return scores.empty() ? 0.0f : scores.front().first;
}

}  // namespace

float PlateCandidate::meanCharConfidence() const {
  if (charScores.empty()) return 0.0f;
  float sum = 0.0f;
  for (const auto& scores : charScores) sum += firstScore(scores);
  return sum / static_cast<float>(charScores.size());
}

float PlateCandidate::minCharConfidence() const {
  if (charScores.empty()) return 0.0f;
  // Starting at 1 also caps the result there; a character without scores brings it down to 0.
  float lowest = 1.0f;
  for (const auto& scores : charScores) lowest = std::min(lowest, firstScore(scores));
  return lowest;
}

float PlateCandidate::countLowConfidenceChars() const {
  float count = 0.0f;
  // Text and scores are paired by index, which is why the raw text with its blanks is used and the
  // shorter length sets the limit.
  const size_t n = std::min(rawText_.size(), charScores.size());
  for (size_t i = 0; i < n; ++i)
    if (rawText_[i] != '@' && static_cast<double>(firstScore(charScores[i])) < 0.7) count += 1.0f;
  return count;
}

cv::Rect PlateCandidate::cornersBoundingRect() const {
  if (corners.empty()) return cv::Rect();
  cv::Rect box = cornerBoundingRect(corners);
  box = inflateRect(box, cv::Size(30, 14));
  // The clip needs frameWidth and frameHeight to be set; at their default of 0 the result is
  // empty.
  box &= cv::Rect(0, 0, frameWidth, frameHeight);
  return box.empty() ? cv::Rect() : box;
}

}  // namespace ZorvanNumbers
