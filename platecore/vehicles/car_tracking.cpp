/*
 * Turns each frame into host images masked to the zones and carries it through one tracking step,
 * in which tracks are moved, updated, tied to plates, collected and finally trimmed. The first
 * accepted frame fixes the frame size and the zone masks for all later ones. boxHistory is shared
 * with the tracker, so a box pruned from a track's output has to leave it too. Trimming relies on
 * frame labels that rise along each track's history.
 */
#include "vehicles/car_tracking.h"

#include "image/frame_conversion.h"
#include "api/global_logger.h"
#include "image/cuda_device_scope.h"
#include "image/image_on_device.h"
#include "image/tuning_constants.h"
#include "inference/nn_list.h"

#include <Simd/SimdLib.h>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

namespace ZorvanNumbers {
namespace {

constexpr const char* kVehicleDetector = "The vehicle detector";

bool hasPixels(const cv::Mat& image) { return image.data != nullptr && image.total() != 0; }

// Bottom-right distance of two boxes, in double precision.
double cornerDistance(const cv::Rect2f& a, const cv::Rect2f& b) {
  const double dx = static_cast<double>(a.x + a.width) - static_cast<double>(b.x + b.width);
  const double dy = static_cast<double>(a.y + a.height) - static_cast<double>(b.y + b.height);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// The tracker's initialiser already uses boxHistory, which works because the class declares
// boxHistory before tracker; members are built in declaration order, whatever order is written
// here.
CarTracking::CarTracking(const std::vector<std::vector<cv::Point>>& zones_, std::shared_ptr<IInferenceEngine> engine_,
                         int detectEvery_)
    : boxHistory(std::make_shared<BoxHistory>()),
      tracker((boxHistory->reserve(8), boxHistory), cv::Size(500, 500), 0.1f),
      zones(zones_),
      engine(std::move(engine_)),
      detectEvery(detectEvery_) {
  // Any other engine has no car detector to run on the first frame.
  if (!networkListOf(engine.get(), kVehicleDetector).carDetectorLoaded)
    logAndThrow("The vehicle detector needs an inference engine built by buildVehicleInferenceEngine");
  // The detection schedule divides by it.
  if (detectEvery < 1) logAndThrow("The vehicle detector's detection period must be at least 1");
  cv::ocl::setUseOpenCL(false);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CarTracking::~CarTracking() = default;

std::vector<VehicleTrack> CarTracking::processFrame(const Frame& frame,
                                                    const std::vector<UnfinalizedTrack>& plateTracks) {
  if (frame.device == FrameDevice::HUAWEI) logAndThrow("Unexpected device");
  cv::Mat host;
  GpuImageBuffer device;
  std::shared_ptr<HuaweiMat> huawei;
  frameToMat(frame, host, device, huawei);
  if (!hasPixels(host) && !device.empty()) {
    // Device frames reach the tracker as grey host images only, made on the engine's device; a frame that
    // another device holds is copied there first.
    const int engineDevice = networkListOf(engine.get(), kVehicleDetector).device;
    const CudaDeviceScope onDevice(engineDevice);
    const ImageOnDevice source(device, engineDevice);
    if (frame.color == FrameColor::GRAY) {
      source.image().download(host);
    } else if (frame.color == FrameColor::BGR || frame.color == FrameColor::BGRA) {
      source.image().toGrayGpu(grayGpu, frame.color == FrameColor::BGR ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
      grayGpu.download(host);
    }
  }
  // A zero size means that no frame has been accepted yet. The masks are built once, and multiply
  // needs them in exactly the frame's size.
  if (frameSize == cv::Size(0, 0)) {
    frameSize = cv::Size(host.cols, host.rows);
    buildZoneMask(frameSize);
  } else if (frameSize != cv::Size(host.cols, host.rows)) {
    logAndThrow("Vehicle detector frame size " + std::to_string(host.cols) + "x" + std::to_string(host.rows) +
                " differs from the first frame's " + std::to_string(frameSize.width) + "x" +
                std::to_string(frameSize.height));
  }
  cv::Mat gray;
  if (host.type() == CV_8UC3) {
    gray.create(host.rows, host.cols, CV_8UC1);
    // Converted by the frame's own row step, so padded frames read right.
    SimdBgrToGray(host.data, static_cast<size_t>(host.cols), static_cast<size_t>(host.rows), host.step[0], gray.data,
                  gray.step[0]);
  } else if (host.type() == CV_8UC1) {
    gray = host;
  }
  // A grey host frame is the caller's memory: the masked copy must not be written into it.
  cv::Mat maskedGray;
  // With no zones the grey image is passed on without a copy, so it can still be the caller's
  // memory and must stay unwritten in everything below.
  if (zones.empty()) {
    maskedGray = gray;
  } else {
    cv::multiply(gray, zoneMask, maskedGray, 1.0);
  }
  cv::Mat maskedColour;
  if (host.type() == CV_8UC3) cv::multiply(host, zoneMask3, maskedColour, 1.0);
  return step(maskedGray, maskedColour, plateTracks, frame.frameLabel);
}

void CarTracking::buildZoneMask(cv::Size size) {
  if (zones.empty()) {
    zoneMask = cv::Mat::ones(size, CV_8UC1);
    // Mat::ones would set only the first channel of a three-channel image and so blacken the other
    // two in the product, hence the explicit scalar.
    zoneMask3 = cv::Mat(size, CV_8UC3, cv::Scalar(1, 1, 1));
    return;
  }
  zoneMask = cv::Mat::zeros(size, CV_8UC1);
  zoneMask3 = cv::Mat::zeros(size, CV_8UC3);
  cv::fillPoly(zoneMask, zones, cv::Scalar(1), cv::LINE_8, 0, cv::Point(0, 0));
  cv::fillPoly(zoneMask3, zones, cv::Scalar(1, 1, 1), cv::LINE_8, 0, cv::Point(0, 0));
}

std::vector<VehicleTrack> CarTracking::step(const cv::Mat& gray, const cv::Mat& colour,
                                            const std::vector<UnfinalizedTrack>& plateTracks,
                                            std::uint64_t frameLabel) {
  imageSize = cv::Size(gray.cols, gray.rows);
  // The argument is evaluated before the call, so the plates have already moved their vehicles
  // when the tracker starts; it receives the indices of the tracks left over.
  tracker.step(gray, frameLabel, applyPlateMotions(gray, plateTracks));
  ++frameCount;
  // The right side is 1 % detectEvery rather than 1 for the sake of a period of 1: 1 % 1 is 0,
  // which equals every frameCount % 1, so the detector runs on each frame. A plain 1 would never
  // match there.
  if (frameCount % detectEvery == 1 % detectEvery) {
    NNList& nets = networkListOf(engine.get(), kVehicleDetector);
    std::vector<CarDetection> detections = carDetector.detectCars(gray, colour, nets.carDetectorNet);
    tracker.update(gray, detections, frameLabel);
  }
  associatePlates(plateTracks, frameLabel);
  std::vector<VehicleTrack> finished = collectFinishedTracks(frameLabel);
  // Comes before releaseUnusedHistory, because pruning can empty a box-history entry that may then
  // be dropped in the same frame.
  pruneHistory();
  releaseUnusedHistory();
  return finished;
}

// Each round takes the lowest-scoring state of all tracks and erases its frame from that track's
// histories by label. Candidates are gathered anew every round, since an erasure shifts the
// indices and changes the neighbours' scores.
void CarTracking::pruneHistory() {
  const std::uint64_t budget = maxTotalVehicleTrackHistory();
  std::uint64_t total = 0;
  for (const VehicleTrackState& track : tracker.tracks) total += track.measuredHistory.size();
  struct Candidate {
    std::size_t track;
    std::size_t entry;
    float score;
  };
  while (total > budget && !tracker.tracks.empty()) {
    // The loop condition rules out division by zero. With a budget of 1000 and 4 tracks the share
    // is 250, and a track with 250 or fewer states is left alone.
    const std::uint64_t perTrack = budget / tracker.tracks.size();
    std::vector<Candidate> candidates;
    for (std::size_t t = 0; t < tracker.tracks.size(); ++t) {
      const std::vector<TimedBox>& history = tracker.tracks[t].stateHistory;
      const std::size_t n = history.size();
      if (n < 13 || n <= perTrack) continue;
      // The first six and last six states are never candidates: with 13 states only index 6
      // qualifies, with 20 the indices 6 to 13. This also keeps l - 2 and l + 2 in range.
      for (std::size_t l = 6; l + 7 <= n; ++l) {
        float sum = static_cast<float>(cornerDistance(history[l].box, history[l - 2].box));
        sum += static_cast<float>(cornerDistance(history[l].box, history[l - 1].box));
        sum += static_cast<float>(cornerDistance(history[l].box, history[l + 1].box));
        sum += static_cast<float>(cornerDistance(history[l].box, history[l + 2].box));
        const float gap = static_cast<float>(history[l + 1].frameLabel - history[l - 1].frameLabel);
        // Adding 1 lets the gap count even for a standing vehicle. Without movement, neighbours
        // two frames apart give 2; a box shifting 3 pixels a frame gives distances 6, 3, 3 and 6,
        // so (1 + 18) * 2 = 38, and is dropped later.
        candidates.push_back({t, l, (1.0f + sum) * gap});
      }
    }
    // The total may stay over budget when every history is short or within its share.
    if (candidates.empty()) return;
    const Candidate best = *std::min_element(candidates.begin(), candidates.end(),
                                             [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    VehicleTrackState& track = tracker.tracks[best.track];
    const std::uint64_t label = track.stateHistory[best.entry].frameLabel;
    auto withLabel = [label](const TimedBox& entry) { return entry.frameLabel == label; };
    const auto measured = std::find_if(track.measuredHistory.begin(), track.measuredHistory.end(), withLabel);
    // The last measurement stays: labelRemovalCost reads front() and back() of this history
    // without testing for empty.
    if (measured != track.measuredHistory.end() && track.measuredHistory.size() > 1) {
      track.measuredHistory.erase(measured);
    }
    const auto output = std::find_if(track.outputHistory.begin(), track.outputHistory.end(), withLabel);
    // The box history keeps an entry under the same frame label and track id, so both go together;
    // a kept output box keeps its entry.
    if (output != track.outputHistory.end() && track.outputHistory.size() > 1) {
      track.outputHistory.erase(output);
      const auto entry = boxHistory->find(label);
      if (entry != boxHistory->end()) entry->second.erase(track.id);
    }
    track.stateHistory.erase(track.stateHistory.begin() + static_cast<std::ptrdiff_t>(best.entry));
    // A plate move is only ever looked up for an output box; once the frame has neither a measured nor
    // an output box it cannot get one again.
    if (std::none_of(track.measuredHistory.begin(), track.measuredHistory.end(), withLabel) &&
        std::none_of(track.outputHistory.begin(), track.outputHistory.end(), withLabel)) {
      track.plateFrameLabels.erase(label);
    }
    --total;
  }
}

void CarTracking::releaseUnusedHistory() {
  // Few entries empty out per frame: each is looked up in the live outputs, which are not indexed.
  auto usedByLiveTrack = [this](std::uint64_t label) {
    return std::any_of(tracker.tracks.begin(), tracker.tracks.end(), [label](const VehicleTrackState& track) {
      return std::any_of(track.outputHistory.begin(), track.outputHistory.end(),
                         [label](const TimedBox& box) { return box.frameLabel == label; });
    });
  };
  for (auto entry = boxHistory->begin(); entry != boxHistory->end();) {
    if (entry->second.empty() && !usedByLiveTrack(entry->first)) {
      entry = boxHistory->erase(entry);
    } else {
      ++entry;
    }
  }
}

// Adds one term per live track that measured the frame, so a frame that no track measured costs 0.
// Each measured history must hold at least one box.
float CarTracking::labelRemovalCost(std::uint64_t label, const std::unordered_set<std::uint64_t>& removed) const {
  constexpr float kKeep = 1000000.0f;
  float cost = 0;
  for (const VehicleTrackState& track : tracker.tracks) {
    const std::vector<TimedBox>& measured = track.measuredHistory;
    if (measured.front().frameLabel == label || measured.back().frameLabel == label) {
      cost += kKeep;
      continue;
    }
    auto withLabel = [label](const TimedBox& entry) { return entry.frameLabel == label; };
    const auto found = std::find_if(measured.begin(), measured.end(), withLabel);
    if (found == measured.end()) continue;
    const std::size_t j = static_cast<std::size_t>(found - measured.begin());
    const std::size_t n = measured.size();
    int others = 0;
    for (std::size_t k = 0; k < n; ++k) others += k != j && removed.count(measured[k].frameLabel) != 0 ? 1 : 0;
    if (others == 0) {
      cost += kKeep;
      continue;
    }
    float sum = 0;
    int count = 0;
    const cv::Point2f cj = boxCentre(measured[j].box);
    // The ends were dealt with above, so j has a neighbour on both sides and count ends between 2
    // and 4, never at a zero divisor.
    for (std::size_t k = j >= 2 ? j - 2 : 0; k <= std::min(j + 2, n - 1); ++k) {
      if (k == j) continue;
      const cv::Point2f ck = boxCentre(measured[k].box);
      const double dx = static_cast<double>(cj.x) - static_cast<double>(ck.x);
      const double dy = static_cast<double>(cj.y) - static_cast<double>(ck.y);
      const float gap =
          std::fabs(static_cast<float>(measured[j].frameLabel) - static_cast<float>(measured[k].frameLabel));
      sum += static_cast<float>(std::sqrt(dx * dx + dy * dy)) / gap;
      ++count;
    }
    // The fewer of the track's other frames are already chosen, the dearer this one: a mean speed
    // of 4 with one other chosen gives (4 * 0.2 + 1) * 4 = 7.2. From five on the factor is 1.
    float term = (static_cast<float>(std::max(5 - others, 0)) * 0.2f + 1.0f) * (sum / static_cast<float>(count));
    const std::vector<TimedBox>& output = track.outputHistory;
    const auto inOutput = std::find_if(output.begin(), output.end(), withLabel);
    if (inOutput != output.end()) {
      int outputOthers = 0;
      for (auto it = output.begin(); it != output.end(); ++it) {
        outputOthers += it != inOutput && removed.count(it->frameLabel) != 0 ? 1 : 0;
      }
      // A frame that also has an output box costs up to a tenth more: 7.2 becomes 7.92 with no
      // other output frame chosen, 7.56 with one, and stays 7.2 from two on.
      term *= static_cast<float>(std::max(2 - outputOthers, 0)) * 0.05f + 1.0f;
    }
    cost += term;
  }
  return cost;
}

}  // namespace ZorvanNumbers
