#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "plates/plate_candidate.h"
#include "plates/recognizer_p.h"

namespace ZorvanNumbers {

// Reads the plates of one still image once, unscaled, and reports every plate whose reading passes
// finalisation on its own, in detection order. Synchronous only; no tracker, zones, motion or duplicate
// test.
class RecognizerSingleFast : public Recognizer_p {
 public:
  explicit RecognizerSingleFast(std::shared_ptr<IInferenceEngine> engine);

  std::vector<TrackResult> processFrame(const Frame& frame) override;
  // Not supported: a level 1 message and no result; the label is left alone.
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastProcessedLabel) override;
  // Nothing to finish.
  std::vector<TrackResult> finalizeAllTracks() override;

 protected:
  // The accepted plates of the grey image.
  virtual std::vector<PlateCandidate> recognizeFrame(const cv::Mat& grey, std::uint64_t label);
};

}  // namespace ZorvanNumbers
