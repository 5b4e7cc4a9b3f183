#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "inference/net_container.h"
#include "plates/plate_candidate.h"
#include "plates/plate_track.h"
#include "plates/recognizer_p.h"
#include "plates/worker_team.h"

namespace ZorvanNumbers {

// Reads the plates of one still image from 32 variants of it (rescaled, brightened or darkened) and
// reports one result per plate that at least three variants agree on: texts within one edit of each
// other, boxes that overlap. Synchronous only; no tracker, zones, motion or duplicate test.
class RecognizerSingle : public Recognizer_p {
 public:
  // (scale, gain) of each variant: scales of the first list are relative to the image, those of the
  // second to an image of 800 pixels on its longer side.
  static const std::vector<std::pair<float, float>>& imageScaleVariants();
  static const std::vector<std::pair<float, float>>& fixedSizeVariants();

  explicit RecognizerSingle(std::shared_ptr<IInferenceEngine> engine);

  std::vector<TrackResult> processFrame(const Frame& frame) override;
  // Not supported: a level 1 message and no result; the label is left alone.
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastProcessedLabel) override;
  // Nothing to finish.
  std::vector<TrackResult> finalizeAllTracks() override;

  // The 32 variants of a grey image, in list order. A variant that would have no pixels is left empty.
  static std::vector<cv::Mat> buildImageVariants(const cv::Mat& grey);
  // Candidates that pass finalisation alone, grouped by text and place; groups of fewer than three, and
  // groups that overlap a track already made, make no track.
  static std::vector<PlateTrack> groupCandidates(const std::vector<PlateCandidate>& candidates);
  // One record per track that passes finalisation, holding only its best reading, direction undefined.
  static std::vector<TrackResult> buildResults(std::vector<PlateTrack>& tracks, bool finalize);

 protected:
  // The accepted plates of every variant of the grey image, brought back to its coordinates, in variant
  // order. The variants are made and read by a team of up to kMaxWorkers threads (at most the cores), each
  // with networks of its own; without copies of the networks (not OpenCV DNN) on the caller's thread alone.
  // With copies, each variant also has a plate detector of its own: over stills of one size its input
  // size stays the same, so OpenCV DNN sets its layers up once instead of at every variant.
  std::vector<PlateCandidate> recognizeVariants(const cv::Mat& grey, std::uint64_t label);
  // The accepted plates of variant `index`, read with `nets`. Called for several variants at once.
  virtual std::vector<PlateCandidate> readVariant(std::size_t index, const cv::Mat& variant, std::uint64_t label,
                                                  NNList& nets);

 private:
  static constexpr std::size_t kMaxWorkers = 8;

  // A copy of networks, made by `load` the first time it is wanted; one that cannot be made is not tried
  // again.
  template <class Pointer>
  struct LazyCopy {
    Pointer copy;
    bool failed = false;
    template <class Make>
    bool load(Make make) {
      if (!copy && !failed) {
        try {
          copy = make();
        } catch (const std::exception&) {}
        failed = !copy;
      }
      return copy != nullptr;
    }
  };

  // Worker w > 0 reads with replicas_[w - 1], which it makes itself the first time it runs (meanwhile
  // the others read), so that the first still is not held up by the loading.
  std::vector<LazyCopy<std::shared_ptr<NNList>>> replicas_;

  // The detector of variant `index`, made the first time that variant is read; the list's own without
  // copies or when the copy cannot be loaded. One worker at a time reads a variant.
  NetContainer<std::string>& variantDetector(std::size_t index, NNList& nets);
  std::vector<LazyCopy<std::unique_ptr<NetContainer<std::string>>>> variantDetectors_;  // empty without copies

  // The workers' threads, kept from one image to the next; none without copies of the networks. Last, so
  // that its threads are stopped before what they read goes.
  std::unique_ptr<WorkerTeam> team_;
};

}  // namespace ZorvanNumbers
