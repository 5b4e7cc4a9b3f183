#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core/types.hpp>

namespace ZorvanNumbers {

// The dataset category of a plate observation; each names a folder under the dataset directory.
enum SampleCategory : std::int32_t {
  kSampleUnknown = 0,          // "unknown"
  kSampleGoodRecognition = 1,  // "pos/sp_good_recognition"
  kSampleTrack = 2,            // "pos/sp_track"
  kSampleMissedInTrack = 3,    // "pos/sp_missed_in_track"
  kSampleNearTrack = 4,        // "neg/fp_near_track"
  kSampleLowQuality = 5,       // "neg/fp_low_quality"
  kSampleOnce = 6,             // "neg/fp_once"
  kSampleTest = 7,             // "neg/fp_test"
};

// The folder of a category, relative to the dataset directory; "unknown" for any value outside 1 to 7.
const char* sampleCategoryFolder(std::int32_t category);

// One plate observation filed by the sample saver.
struct SampleRecord {
  std::uint64_t frameLabel = 0;
  cv::Rect plateRect;
  cv::Rect cornerBox;  // bounding rectangle of the four corners
  std::int32_t category = kSampleUnknown;
  std::int32_t trackId = -1;  // the finished track the record was linked to; -1 when none
  std::string rawText;
  float score = 0.0f;
};

}  // namespace ZorvanNumbers
