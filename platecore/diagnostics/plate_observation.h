#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

namespace ZorvanNumbers {

// What the dataset parts read of one plate observation, as plain data: the plate recognisers fill it from
// their own plate records.
struct PlateObservation {
  std::uint64_t frameLabel = 0;
  cv::Rect plateRect;
  std::vector<cv::Point2f> corners;  // the four plate corners in frame pixels
  std::vector<float> charScores;     // the first alternative's score of each character position, in order
  std::string rawText;               // the OCR text, '@' where no character was read
  std::string text;                  // the raw text without '@'
};

// One plate track as the dataset parts see it: its id and its observations in the order they were added.
struct TrackObservations {
  std::int32_t id = 0;
  std::vector<PlateObservation> observations;
};

}  // namespace ZorvanNumbers
