/*
 * Reads one still image in a single pass at its own size. Each plate found is finalised as a track
 * with one candidate, so no agreement between readings is needed and plates do not affect each
 * other. With dataset saving on, the frame is stored before it is read, and each accepted plate is
 * stored with its result.
 */
#include "plates/recognizer_single_fast.h"

#include <opencv2/imgproc.hpp>

#include "image/frame_conversion.h"
#include "api/global_logger.h"
#include "diagnostics/datasets_saver.h"
#include "image/gpu_image_buffer.h"
#include "plates/dataset_observation.h"
#include "plates/plate_track.h"
#include "inference/nn_list.h"
#include "plates/single_image_reader.h"
#include "plates/track_finalizer.h"

namespace ZorvanNumbers {

RecognizerSingleFast::RecognizerSingleFast(std::shared_ptr<IInferenceEngine> engine)
    : Recognizer_p(std::move(engine)) {}

std::vector<TrackResult> RecognizerSingleFast::processFrameAsync(const Frame& /*frame*/,
                                                                 std::uint64_t& /*lastProcessedLabel*/) {
  GlobalLogger::logMessage(LogLevel::Warning, "Single frame recognizer does not support processFrameAsync");
  return {};
}

std::vector<TrackResult> RecognizerSingleFast::finalizeAllTracks() { return {}; }

std::vector<TrackResult> RecognizerSingleFast::processFrame(const Frame& frame) {
  const cv::Mat grey = countedGreyImage(frame);
  if (datasetsSaver_) datasetsSaver_->addFrame(grey, frame.frameLabel);

  std::vector<TrackResult> results;
  const std::vector<PlateCandidate> plates = recognizeFrame(grey, frame.frameLabel);
  bool savedTrack = false;
  for (const PlateCandidate& plate : plates) {
    PlateTrack track;
    track.addCandidate(plate, cv::Mat());
    TrackResult result;
    // New for each plate, so none sees the texts of those before it.
    RecentTexts noTexts;
    if (finalizeTrack(track, result, noTexts, 0) != kFinalizeSuccess) continue;
    results.push_back(result);
    if (datasetsSaver_) {
      datasetsSaver_->addTrack(result, toTrackObservations(track));
      savedTrack = true;
    }
  }
  // `plates` counts the plates read, not those accepted: two read and one accepted gives no
  // notification. savedTrack also implies that datasetsSaver_ is set. The track is built again
  // because the loop's own is gone.
  if (savedTrack && plates.size() == 1) {
    PlateTrack track;
    track.addCandidate(plates.front(), cv::Mat());
    datasetsSaver_->notifyFrame({toTrackObservations(track)});
  }
  return results;
}

std::vector<PlateCandidate> RecognizerSingleFast::recognizeFrame(const cv::Mat& grey, std::uint64_t label) {
  return readPlatesInImage(nets(), nets().plateDetectorNet, countries_, grey, label, frameCounter_,
                           datasetsSaver_ != nullptr);
}

}  // namespace ZorvanNumbers
