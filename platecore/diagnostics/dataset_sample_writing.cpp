// The working side of the sample saver: filing frames, candidates, regions and finished tracks, the
// frame buffer that holds a frame back, and the sorting of a frame into the dataset folders.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "api/file_utils.h"
#include "api/rect_utils.h"
#include "api/text_utils.h"
#include "diagnostics/dataset_sample_saver.h"
#include "diagnostics/plate_text_match.h"
#include "diagnostics/rect_overlap.h"

namespace ZorvanNumbers {

namespace {

// Labels, records and regions outlive their frame by ten frames: the 101st saved frame sorts the
// first one, the 111th drops what was filed under its label.
constexpr std::size_t kLabelSlack = 10;
constexpr std::size_t kMaxRecentTracks = 30;
constexpr std::size_t kMinTrackReadings = 4;

// Makes the letter O and the digit 0 compare equal: "AO1" and "A01" both become "A01".
std::string withDigitZero(std::string text) {
  replaceAll(text, "O", "0");
  return text;
}

}  // namespace

const char* sampleCategoryFolder(std::int32_t category) {
  switch (category) {
    case kSampleGoodRecognition:
      return "pos/sp_good_recognition";
    case kSampleTrack:
      return "pos/sp_track";
    case kSampleMissedInTrack:
      return "pos/sp_missed_in_track";
    case kSampleNearTrack:
      return "neg/fp_near_track";
    case kSampleLowQuality:
      return "neg/fp_low_quality";
    case kSampleOnce:
      return "neg/fp_once";
    case kSampleTest:
      return "neg/fp_test";
    default:
      return "unknown";
  }
}

DatasetSampleSaver::DatasetSampleSaver() = default;

void DatasetSampleSaver::setOutputDirectory(const std::string& directory) {
  if (&directory != &outputDirectory_) outputDirectory_ = directory;
}

void DatasetSampleSaver::saveFrame(const cv::Mat& frame, std::uint64_t label) {
  // A cv::Mat shares its pixels, and the caller may reuse its buffer long before this frame is
  // sorted.
  frames_.emplace_back(label, frame.clone());
  frameLabels_.push_back(label);
  trimBuffers();
}

void DatasetSampleSaver::savePlateCandidate(const PlateObservation& candidate, bool accepted) {
  const std::uint64_t label = candidate.frameLabel;
  if (samples_.count(label) != 0) {
    const auto regions = regions_.find(label);
    if (regions != regions_.end()) {
      auto& list = regions->second;
      const auto equal = std::find(list.begin(), list.end(), candidate.plateRect);
      if (equal != list.end()) list.erase(equal);
    }
  }
  SampleRecord record;
  record.frameLabel = label;
  record.plateRect = candidate.plateRect;
  record.cornerBox = candidate.corners.empty() ? cv::Rect() : cv::boundingRect(candidate.corners);
  // A rejected candidate is decided at once: saveTrack and sortFrame change the category only of
  // records that are still kSampleUnknown.
  record.category = accepted ? kSampleUnknown : kSampleTest;
  record.trackId = -1;
  record.rawText = candidate.rawText;
  record.score = sampleScore(candidate.charScores, candidate.rawText);
  samples_[label].push_back(std::move(record));
}

void DatasetSampleSaver::addRegion(const cv::Rect& rect, std::uint64_t label) { regions_[label].push_back(rect); }

void DatasetSampleSaver::saveTrack(const TrackResult& track, const TrackObservations& plateTrack) {
  recentTracks_.push_back(track);
  // A short track is still remembered in recentTracks_, but confirms no records.
  if (track.plates().size() < kMinTrackReadings) return;
  const std::string trackText = withDigitZero(track.fullText());
  for (const PlateObservation& candidate : plateTrack.observations) {
    const auto frame = samples_.find(candidate.frameLabel);
    if (frame == samples_.end()) continue;
    const std::int64_t candidateArea =
        static_cast<std::int64_t>(candidate.plateRect.width) * candidate.plateRect.height;
    for (SampleRecord& r : frame->second) {
      if (r.category != kSampleUnknown) continue;
      if (candidateArea <= 0) continue;
      // The share of the candidate's own area that the record covers: 1700 shared pixels of a 100
      // x 20 candidate give 0.85. The float quotient is widened before the comparison, so exactly
      // four fifths becomes slightly more than 0.8 and passes.
      const double ratio = static_cast<double>(static_cast<float>(intersectionArea(r.plateRect, candidate.plateRect)) /
                                               static_cast<float>(candidateArea));
      if (ratio <= 0.8) continue;
      if (static_cast<double>(r.score) > 0.55) {
        // The texts must agree fully once O and 0 are unified; otherwise the record stays
        // undecided for sortFrame.
        r.category = editDistance(withDigitZero(candidate.text), trackText) == 0 ? kSampleTrack : kSampleUnknown;
      } else {
        r.category = kSampleUnknown;
      }
      // Set for each overlapping record that was still undecided, even when its text did not
      // confirm it.
      r.trackId = track.trackId();
    }
  }
}

void DatasetSampleSaver::trimBuffers() {
  if (frames_.size() > frameLimit_) {
    // Copied before the erase, which destroys the element it is read from. One removal is enough,
    // as saveFrame adds one frame per call.
    const std::uint64_t oldest = frames_.front().first;
    frames_.erase(frames_.begin());
    sortFrame(oldest);
  }
  while (frameLabels_.size() > frameLimit_ + kLabelSlack) {
    const std::uint64_t first = frameLabels_.front();
    samples_.erase(first);
    regions_.erase(first);
    // A track without readings has no age; only the count limit below removes it.
    recentTracks_.erase(std::remove_if(recentTracks_.begin(), recentTracks_.end(),
                                       [first](const TrackResult& t) {
                                         // The last reading dates the track; one that ends exactly
                                         // on the dropped label survives this pass.
                                         return !t.plates().empty() && t.plates().back().frameLabel() < first;
                                       }),
                        recentTracks_.end());
    frameLabels_.erase(frameLabels_.begin());
  }
  while (recentTracks_.size() > kMaxRecentTracks) recentTracks_.erase(recentTracks_.begin());
}

void DatasetSampleSaver::sortFrame(std::uint64_t label) {
  const auto frame = samples_.find(label);
  if (frame == samples_.end()) return;
  const auto regions = regions_.find(label);
  if (regions != regions_.end()) {
    for (const cv::Rect& rect : regions->second) {
      const char* folder = isBesideTrackedPlate(label, rect) ? "neg/negative_near_track" : "neg/negative_all";
      SampleRecord region;
      region.frameLabel = label;
      region.plateRect = rect;
      if (sink_) sink_(joinPath(outputDirectory_, folder), region);
    }
  }
  for (SampleRecord& record : frame->second) {
    // Decisions made earlier by savePlateCandidate or saveTrack stand. The result is written back
    // to the record, so the sink sees it too.
    if (record.category == kSampleUnknown) record.category = classifySample(record);
    if (sink_) sink_(joinPath(outputDirectory_, sampleCategoryFolder(record.category)), record);
  }
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the interface takes both by value
float DatasetSampleSaver::sampleScore(std::vector<float> characterScores, std::string rawText) {
  int digits = 0;
  int letters = 0;
  for (char c : rawText) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '@') {
      ++letters;
    }
  }
  const auto n = static_cast<float>(rawText.size());
  // Three or four letters are ideal and give 1; two give 0.75 and five 0.6. letterFactor softens
  // these to 0.925 and 0.88.
  const float shape =
      letters > 3 ? 1.0f - static_cast<float>(letters - 4) / 2.5f : 1.0f - static_cast<float>(3 - letters) * 0.25f;
  const float letterFactor = std::min(1.0f, shape * 0.3f + 0.7f);
  const float digitFactor = std::min(1.0f, static_cast<float>(digits) / 3.0f * 0.4f + 0.6f);
  // '@' counts towards the length. "A123BC" has three letters, three digits and six characters, so
  // only this factor falls below 1, to 0.9; with a mean score of 0.8 the result is 0.9 * 0.9 =
  // 0.81.
  const float lengthFactor = std::min(1.0f, n / 7.0f * 0.7f + 0.3f);
  const float quality = lengthFactor * (letterFactor * digitFactor);
  float mean = 0.0f;
  // With at most one score there is no real average, so a well-formed text gets a fixed 0.85; a
  // weaker text without scores keeps a mean of 0 and ends at half its quality.
  if (characterScores.size() <= 1 && static_cast<double>(quality) > 0.9) {
    mean = 0.85f;
  } else if (!characterScores.empty()) {
    float sum = 0.0f;
    for (float s : characterScores) sum += s;
    mean = sum / static_cast<float>(characterScores.size());
  }
  return (mean * 0.5f + 0.5f) * quality;
}

std::vector<std::pair<std::string, cv::Mat>> DatasetSampleSaver::sampleCrops(const std::string& prefix,
                                                                             const cv::Mat& frame,
                                                                             const cv::Rect& rect) {
  std::vector<std::pair<std::string, cv::Mat>> crops;
  for (float scale : {1.0f, 1.5f, 2.0f, 2.5f, 3.0f}) {
    // The height grows by twice the share of the width: a 90 x 30 plate gets 30 x 20 at scale 1
    // and 90 x 60 at scale 3.
    const cv::Size grow(static_cast<int>(static_cast<float>(rect.width) * scale / 3.0f),
                        static_cast<int>(static_cast<float>(rect.height) * scale / 1.5f));
    const cv::Rect area = inflateRectClipped(rect, grow, frame.size());
    // Declared inside the loop so that each crop owns its pixels; cv::resize would reuse the
    // buffer of a shared Mat and overwrite earlier crops.
    cv::Mat crop;
    cv::resize(frame(area), crop, cv::Size(64, 32), 0, 0, cv::INTER_LINEAR);
    crops.emplace_back(prefix + "_" + formatFloat("%f", scale), crop);
  }
  return crops;
}

}  // namespace ZorvanNumbers
