/*
 * Reads one still image many times over, at different sizes and brightnesses, and keeps the plates
 * on which several readings agree. processFrame runs the whole path: grey image, variant sizes and
 * gains, plates read per variant and scaled back to image coordinates, groups by text and place,
 * finalised results. Worker threads share the variants out through one atomic counter, and each
 * writes only to the slot of the variant it took, so the order of the candidates does not depend
 * on which thread was faster. Grouping and finalising then run on the caller's thread.
 */
#include "plates/recognizer_single.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "image/area_shrink.h"
#include "image/frame_conversion.h"
#include "api/global_logger.h"
#include "api/text_utils.h"
#include "image/gpu_image_buffer.h"
#include "inference/nn_list.h"
#include "plates/single_image_reader.h"
#include "plates/track_finalizer.h"

namespace ZorvanNumbers {

namespace {

constexpr float kFixedLongerSide = 800.0f;
// The count includes the candidate the group is built around, so two others have to agree with it.
constexpr std::size_t kMinGroupSize = 3;

// One shared pixel is enough. Boxes that merely touch, such as x 0 to 9 and x 10 to 19, share
// none, and an empty box overlaps nothing, not even itself.
bool overlaps(const cv::Rect& a, const cv::Rect& b) { return (a & b).area() >= 1; }

struct VariantSpec {
  float gain = 1.0f;
  cv::Size size;
};

// The gain as a table of the 256 grey values, each exactly as converting the pixel itself gives it.
cv::Mat gainTable(float gain) {
  cv::Mat ramp(1, 256, CV_8U);
  for (int value = 0; value < 256; ++value) ramp.at<std::uint8_t>(value) = static_cast<std::uint8_t>(value);
  cv::Mat table;
  // convertTo rounds and saturates: at gain 2.0 grey 100 becomes 200, while 130 would be 260 and
  // is held at 255.
  ramp.convertTo(table, CV_8U, gain);
  return table;
}

cv::Mat makeVariant(const cv::Mat& grey, const VariantSpec& spec) {
  // Sizes are cut to whole pixels, so a 2 pixel side at scale 0.42 gives 0.84 and thus 0. The
  // empty image tells recognizeVariants to skip the variant.
  if (spec.size.width <= 0 || spec.size.height <= 0) return cv::Mat();
  cv::Mat brightened;
  // The exact comparison works because the gain comes unchanged from the tables; such a variant
  // shares the pixels of `grey` instead of copying them.
  if (spec.gain == 1.0f) {
    brightened = grey;
  } else {
    cv::LUT(grey, gainTable(spec.gain), brightened);
  }
  cv::Mat variant;
  // Resizing comes after the gain, so clipping at 255 acts on the original pixels; swapping the
  // two steps would change the grey values.
  shrinkArea(brightened, spec.size, variant);
  return variant;
}

// Variant indices, the largest first: the workers take the longest readings first and finish together.
std::vector<std::size_t> largestFirst(const std::vector<VariantSpec>& specs) {
  std::vector<std::size_t> order(specs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&specs](std::size_t a, std::size_t b) { return specs[a].size.area() > specs[b].size.area(); });
  return order;
}

std::vector<VariantSpec> variantSpecs(const cv::Size& image) {
  std::vector<VariantSpec> specs;
  const float width = static_cast<float>(image.width);
  const float height = static_cast<float>(image.height);
  // The position in this list is the variant index used for `found` and variantDetectors_: 0 to 24
  // are the image scales, 25 to 31 the fixed sizes. One image size therefore gives each index the
  // same variant size every time.
  for (const auto& [scale, gain] : RecognizerSingle::imageScaleVariants()) {
    specs.push_back({gain, cv::Size(static_cast<int>(width * scale), static_cast<int>(height * scale))});
  }
  for (const auto& [scale, gain] : RecognizerSingle::fixedSizeVariants()) {
    // The smaller ratio fits the longer side: 1600 by 1200 gives min(800/1200, 800/1600) = 0.5, so
    // scale 1.0 makes 800 by 600. Small images are enlarged: 400 by 200 gives 2, thus 800 by 400.
    const float s = std::min(kFixedLongerSide / height, kFixedLongerSide / width) * scale;
    specs.push_back({gain, cv::Size(static_cast<int>(width * s), static_cast<int>(height * s))});
  }
  return specs;
}

// Brings a plate read in a variant of `variant` pixels back to the image of `image` pixels.
void rescale(PlateCandidate& plate, const cv::Size& variant, const cv::Size& image) {
  // Each axis has its own ratio because each variant side was cut to whole pixels separately. The
  // variant must not be empty, or this divides by zero; the worker loop skips empty ones before it
  // gets here.
  const float rx = static_cast<float>(image.width) / static_cast<float>(variant.width);
  const float ry = static_cast<float>(image.height) / static_cast<float>(variant.height);
  for (cv::Point2f& corner : plate.corners) {
    corner.x *= rx;
    corner.y *= ry;
  }
  plate.plateRect = cv::Rect(static_cast<int>(static_cast<float>(plate.plateRect.x) * rx),
                             static_cast<int>(static_cast<float>(plate.plateRect.y) * ry),
                             static_cast<int>(static_cast<float>(plate.plateRect.width) * rx),
                             static_cast<int>(static_cast<float>(plate.plateRect.height) * ry));
  // The frame size has to change along with the coordinates, which now refer to the full image.
  plate.frameWidth = image.width;
  plate.frameHeight = image.height;
}

}  // namespace

// A gain above 1 brightens and one below 1 darkens: {0.312, 0.72} is a small, darker copy, {1, 1}
// the image as it is.
const std::vector<std::pair<float, float>>& RecognizerSingle::imageScaleVariants() {
  static const std::vector<std::pair<float, float>> variants{
      {1.0f, 1.0f},    {1.044f, 1.3f}, {0.588f, 1.6f}, {1.332f, 0.9f}, {0.876f, 2.7f}, {0.42f, 2.0f},  {1.164f, 1.3f},
      {0.708f, 0.6f},  {1.452f, 0.9f}, {0.996f, 1.7f}, {0.54f, 1.0f},  {0.48f, 1.8f},  {1.224f, 1.1f}, {0.768f, 2.9f},
      {0.312f, 0.72f}, {1.056f, 1.5f}, {0.6f, 0.8f},   {1.344f, 2.6f}, {0.888f, 1.9f}, {0.432f, 1.2f}, {1.176f, 0.5f},
      {0.72f, 2.3f},   {0.66f, 0.6f},  {1.404f, 2.4f}, {0.948f, 1.7f}};
  return variants;
}

const std::vector<std::pair<float, float>>& RecognizerSingle::fixedSizeVariants() {
  static const std::vector<std::pair<float, float>> variants{
      {1.0f, 1.0f}, {1.23f, 0.81f}, {1.332f, 1.3f}, {1.432f, 1.5f}, {0.81f, 1.3f}, {0.67f, 0.92f}, {0.57f, 0.72f}};
  return variants;
}

RecognizerSingle::RecognizerSingle(std::shared_ptr<IInferenceEngine> engine) : Recognizer_p(std::move(engine)) {}

std::vector<TrackResult> RecognizerSingle::processFrameAsync(const Frame& /*frame*/,
                                                             std::uint64_t& /*lastProcessedLabel*/) {
  GlobalLogger::logMessage(LogLevel::Warning, "Single frame recognizer does not support processFrameAsync");
  return {};
}

std::vector<TrackResult> RecognizerSingle::finalizeAllTracks() { return {}; }

std::vector<TrackResult> RecognizerSingle::processFrame(const Frame& frame) {
  // This also raises frameCounter_, which readVariant passes on with every variant, so it has to
  // come before the reading.
  const cv::Mat grey = countedGreyImage(frame);
  const std::vector<PlateCandidate> candidates = recognizeVariants(grey, frame.frameLabel);
  std::vector<PlateTrack> tracks = groupCandidates(candidates);
  return buildResults(tracks, true);
}

std::vector<cv::Mat> RecognizerSingle::buildImageVariants(const cv::Mat& grey) {
  std::vector<cv::Mat> variants;
  // Empty variants are kept in the list so that positions still match the variant indices.
  for (const VariantSpec& spec : variantSpecs(grey.size())) variants.push_back(makeVariant(grey, spec));
  return variants;
}

NetContainer<std::string>& RecognizerSingle::variantDetector(std::size_t index, NNList& nets) {
  // Without a worker team variantDetectors_ is empty, so every index ends here. With one, no lock
  // is needed: the counter in recognizeVariants gives an index to a single worker, and the
  // fallback detector belongs to that worker's own list.
  if (index >= variantDetectors_.size()) return nets.plateDetectorNet;
  auto& detector = variantDetectors_[index];
  return detector.load([&nets] { return nets.plateDetectorReplica(); }) ? *detector.copy : nets.plateDetectorNet;
}

std::vector<PlateCandidate> RecognizerSingle::readVariant(std::size_t index, const cv::Mat& variant,
                                                          std::uint64_t label, NNList& nets) {
  // Several workers run this at once, so the shared members countries_, frameCounter_ and
  // datasetsSaver_ may only be read here.
  return readPlatesInImage(nets, variantDetector(index, nets), countries_, variant, label, frameCounter_,
                           datasetsSaver_ != nullptr);
}

std::vector<PlateCandidate> RecognizerSingle::recognizeVariants(const cv::Mat& grey, std::uint64_t label) {
  const std::vector<VariantSpec> specs = variantSpecs(grey.size());
  const std::vector<std::size_t> order = largestFirst(specs);
  std::vector<std::vector<PlateCandidate>> found(specs.size());
  if (!team_ && nets().canReplicatePlateNetworks()) {
    // hardware_concurrency may answer 0; taking at least 1 keeps the subtraction below from
    // wrapping round. With 4 cores the team is made with 3, with 16 cores with min(16, 8) - 1 = 7.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    team_ = std::make_unique<WorkerTeam>(std::min(cores, kMaxWorkers) - 1);
    // Worker 0 reads with nets() itself and needs no copy.
    replicas_.resize(team_->size() - 1);
    variantDetectors_.resize(specs.size());
  }
  std::atomic<std::size_t> next{0};
  // Each worker takes the next variant not taken yet; results go to the variant's own place.
  auto work = [&](std::size_t worker) {
    NNList* list = &nets();
    if (worker > 0) {
      auto& replica = replicas_[worker - 1];
      // Without networks of its own: one worker fewer; the others read every variant.
      if (!replica.load([this] { return nets().plateNetworksReplica(); })) return;
      list = replica.copy.get();
    }
    // next++ hands each position to exactly one worker; a worker that draws a position past the
    // end is done.
    for (std::size_t taken = next++; taken < order.size(); taken = next++) {
      const std::size_t i = order[taken];
      const cv::Mat variant = makeVariant(grey, specs[i]);
      if (variant.empty()) continue;
      // `found` has its full size before the workers start and each writes a different element, so
      // no lock is needed.
      found[i] = readVariant(i, variant, label, *list);
      for (PlateCandidate& plate : found[i]) rescale(plate, variant.size(), grey.size());
    }
  };
  if (team_) {
    // `work` refers to locals and `found` is read right afterwards, so this relies on run
    // returning only when every worker is done.
    team_->run(work);
  } else {
    work(0);
  }

  std::vector<PlateCandidate> all;
  for (std::vector<PlateCandidate>& plates : found) {
    for (PlateCandidate& plate : plates) {
      // Set only for dataset saving: the full image matches the rescaled coordinates, and all
      // plates share its pixels.
      if (datasetsSaver_) plate.frame = grey;
      all.push_back(std::move(plate));
    }
  }
  return all;
}

std::vector<PlateTrack> RecognizerSingle::groupCandidates(const std::vector<PlateCandidate>& candidates) {
  std::vector<PlateCandidate> screened;
  // Each candidate is finalised as a track of its own just for the verdict; the result is thrown
  // away, and new recent texts each time keep one candidate from influencing the next.
  for (const PlateCandidate& candidate : candidates) {
    PlateTrack alone;
    alone.addCandidate(candidate, cv::Mat());
    TrackResult unused;
    RecentTexts noTexts;
    if (finalizeTrack(alone, unused, noTexts, 0) == kFinalizeSuccess) screened.push_back(candidate);
  }

  std::vector<cv::Rect> boxes;
  boxes.reserve(screened.size());
  for (const PlateCandidate& candidate : screened) boxes.push_back(candidate.cornersBoundingRect());

  std::vector<PlateTrack> tracks;
  std::vector<cv::Rect> trackBoxes;  // the boxes of every candidate of the tracks made
  std::vector<std::size_t> remaining(screened.size());
  for (std::size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;

  // Each round takes the largest group out of `remaining`, at least three candidates, so the loop
  // ends.
  while (!remaining.empty()) {
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i : remaining) {
      std::vector<std::size_t> group;
      for (std::size_t j : remaining) {
        // Members are compared with candidate i only, not with each other: around A123 both A124
        // and B123 qualify, though they are two edits apart.
        if (editDistance(screened[j].text(), screened[i].text()) <= 1 && overlaps(boxes[j], boxes[i])) {
          group.push_back(j);
        }
      }
      groups.push_back(std::move(group));
    }
    // The stable sort settles ties for the earliest candidate, hence the earliest variant. `best`
    // refers into `groups`, which must not change for the rest of the round.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    const std::vector<std::size_t>& best = groups.front();
    if (best.size() < kMinGroupSize) break;

    const bool clashes = std::any_of(best.begin(), best.end(), [&](std::size_t m) {
      return std::any_of(trackBoxes.begin(), trackBoxes.end(),
                         [&](const cv::Rect& b) { return overlaps(boxes[m], b); });
    });
    if (!clashes) {
      PlateTrack track;
      for (std::size_t m : best) {
        track.addCandidate(screened[m], cv::Mat());
        trackBoxes.push_back(boxes[m]);
      }
      tracks.push_back(std::move(track));
    }
    // A clashing group is removed too, although it made no track; otherwise the same group would
    // be chosen again in every round.
    remaining.erase(std::remove_if(remaining.begin(), remaining.end(),
                                   [&](std::size_t r) { return std::find(best.begin(), best.end(), r) != best.end(); }),
                    remaining.end());
  }
  return tracks;
}

std::vector<TrackResult> RecognizerSingle::buildResults(std::vector<PlateTrack>& tracks, bool finalize) {
  std::vector<TrackResult> kept;
  if (finalize) {
    for (PlateTrack& track : tracks) {
      TrackResult result;
      RecentTexts fresh;
      // Recent texts are new for each track, so the order of the tracks does not matter to the
      // verdict.
      if (finalizeTrack(track, result, fresh, 1) == kFinalizeSuccess) kept.push_back(result);
    }
  }
  std::vector<TrackResult> out;
  out.reserve(kept.size());
  for (const TrackResult& result : kept) {
    out.emplace_back(result.trackId(), std::vector<PlateResult>{result.bestPlate()}, 0, result.fullText(),
                     result.number(), result.region(), result.reliability(), result.quality(),
                     VehicleDirection::UNDEFINED, result.plateCountry(), result.doubleLine(), result.plateType());
  }
  return out;
}

}  // namespace ZorvanNumbers
