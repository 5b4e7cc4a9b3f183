/*
 * Fans each diagnostic event out to the parts that exist; an absent part is a null pointer and is
 * skipped. Frames go to the sample saver, then the history, then the first hook, and finished
 * tracks to the sample saver, then the hooks in number order.
 */
#include "diagnostics/datasets_saver.h"

#include "diagnostics/dataset_sample_saver.h"
#include "diagnostics/debug_hook_parts.h"
#include "diagnostics/frame_history.h"
#include "diagnostics/plate_points_saver.h"

namespace ZorvanNumbers {

// The folder paths are only composed here, not created: "out" gives "out/plate_points_good" and
// "out/plate_points_bad".
DatasetsSaver::DatasetsSaver(DatasetSettings& /*settings*/, const std::string& directory)
    : directory_(directory),
      platePointsSaver_(
          std::make_unique<PlatePointsSaver>(directory + "/plate_points_good", directory + "/plate_points_bad")) {}

// Defined here, where the part classes are complete; the header only forward-declares them, and
// unique_ptr cannot delete an incomplete type.
DatasetsSaver::~DatasetsSaver() = default;

void DatasetsSaver::addFrame(const cv::Mat& frame, std::uint64_t label) {
  if (sampleSaver_) sampleSaver_->saveFrame(frame, label);
  if (frameHistory_) frameHistory_->push(frame, label);
  if (hookPart1_) hookPart1_->addFrame(frame, label);
}

void DatasetsSaver::addPlateCandidates(const std::vector<PlateObservation>& plates, bool accepted) {
  if (!sampleSaver_) return;
  for (const PlateObservation& plate : plates) sampleSaver_->savePlateCandidate(plate, accepted);
}

void DatasetsSaver::addPlatePoints(const PlateObservation& plate) {
  if (platePointsSaver_) platePointsSaver_->addPlatePoints(plate);
}

void DatasetsSaver::notifyFrame(const std::vector<TrackObservations>& tracks) {
  if (hookPart1_) hookPart1_->notifyFrame(tracks);
}

void DatasetsSaver::addTrack(const TrackResult& result, const TrackObservations& track) {
  if (sampleSaver_) sampleSaver_->saveTrack(result, track);
  if (hookPart1_) hookPart1_->addTrack(result, track);
  if (hookPart2_) hookPart2_->addTrack(result, track);
  if (hookPart3_) hookPart3_->addTrack(result, track);
}

void DatasetsSaver::addRegions(const std::vector<cv::Rect>& regions, std::uint64_t label) {
  if (!sampleSaver_) return;
  for (const cv::Rect& rect : regions) sampleSaver_->addRegion(rect, label);
}

}  // namespace ZorvanNumbers
