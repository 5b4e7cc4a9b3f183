// The memory a long-lived vehicle detector keeps: a small street scene run for 100,000 frames, with a
// vehicle parked (and its plate read) for the whole run and a vehicle passing every 60 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "car_tracking_test_access.h"
#include "inference/backend.h"
#include "inference/nn_list.h"
#include "vehicles/car_detector_prior_boxes.h"
#include "vehicles/car_tracking.h"

using namespace ZorvanNumbers;

namespace {

// A car detector that reports the boxes the test gives it, each through a prior of its own, without
// looking at its input.
class ScriptedDetector : public Backend {
 public:
  explicit ScriptedDetector(const NetParams& params)
      : Backend(params), offsets(1, 5376 * 4, CV_32F, cv::Scalar(0)), scores(1, 5376 * 4, CV_32F, cv::Scalar(0)) {
    loaded = true;
    kind = NNPreferredBackend::OPENCV;
  }

  void forward(const cv::Mat&, std::vector<cv::Mat>& outputs) override {
    offsets.setTo(0);
    scores.setTo(0);
    const std::vector<float>& priors = carDetectorPriorBoxes();
    float* o = offsets.ptr<float>();
    float* s = scores.ptr<float>();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const std::size_t p = 1000 + 7 * i;
      const float* prior = &priors[4 * p];
      const float* variance = &priors[4 * (5376 + p)];
      const float pw = prior[2] - prior[0];
      const float ph = prior[3] - prior[1];
      const cv::Rect2f& b = boxes[i];
      o[4 * p + 0] = ((b.x + b.width * 0.5f) - (prior[0] + prior[2]) * 0.5f) / (variance[0] * pw);
      o[4 * p + 1] = ((b.y + b.height * 0.5f) - (prior[1] + prior[3]) * 0.5f) / (variance[1] * ph);
      o[4 * p + 2] = std::log(b.width / pw) / variance[2];
      o[4 * p + 3] = std::log(b.height / ph) / variance[3];
      s[4 * p + 0] = 0.95f;
    }
    outputs.push_back(offsets);
    outputs.push_back(scores);
  }

  std::vector<cv::Rect2f> boxes;  // normalised to the frame

 private:
  cv::Mat offsets;
  cv::Mat scores;
};

struct Street {
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  static constexpr int kPeriod = 60;
  const cv::Rect parked{20, 40, 44, 30};
  std::vector<cv::Mat> bodies;

  Street() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> tone(120, 255);
    for (int k = 0; k < 5; ++k) {
      cv::Mat body(30, 44, CV_8UC1);
      for (auto it = body.begin<std::uint8_t>(); it != body.end<std::uint8_t>(); ++it) {
        *it = static_cast<std::uint8_t>(tone(rng));
      }
      bodies.push_back(body);
    }
  }

  // The passing vehicle of frame `frame`: it appears at the top and drives down 2 pixels a frame, out of
  // view after 55 frames.
  cv::Rect passing(int frame) const { return cv::Rect(90, 10 + 2 * (frame % kPeriod), 44, 30); }
  int passingIndex(int frame) const { return frame / kPeriod; }

  static cv::Rect plateOf(const cv::Rect& vehicle) {
    return cv::Rect(vehicle.x + 12, vehicle.y + vehicle.height - 10, 20, 6);
  }

  static PlateResult reading(int frame, const cv::Rect& p) {
    const std::vector<ZNPoint> corners = {
        {p.x, p.y}, {p.x + p.width, p.y}, {p.x + p.width, p.y + p.height}, {p.x, p.y + p.height}};
    return PlateResult(static_cast<std::uint64_t>(frame), "A123BC77", ZNRect{p.x, p.y, p.width, p.height}, corners,
                       false, 0.9f, 0.9f);
  }

  cv::Mat render(int frame) const {
    cv::Mat image(kHeight, kWidth, CV_8UC1, cv::Scalar(40));
    bodies[0].copyTo(image(parked));
    const cv::Rect moving = passing(frame) & cv::Rect(0, 0, kWidth, kHeight);
    if (!moving.empty()) {
      bodies[1 + passingIndex(frame) % 4](cv::Rect(0, 0, moving.width, moving.height)).copyTo(image(moving));
    }
    for (const cv::Rect& vehicle : {parked, passing(frame)}) {
      const cv::Rect p = plateOf(vehicle) & cv::Rect(0, 0, kWidth, kHeight);
      if (!p.empty()) image(p).setTo(250);
    }
    return image;
  }

  // The parked vehicle's plate is read in every frame; every other passing vehicle's plate is read while
  // it is wholly in view.
  std::vector<UnfinalizedTrack> plateTracks(int frame, std::vector<PlateResult>& passingReadings) const {
    std::vector<UnfinalizedTrack> open;
    std::vector<PlateResult> parkedReadings;
    if (frame > 1) parkedReadings.push_back(reading(frame - 1, plateOf(parked)));
    parkedReadings.push_back(reading(frame, plateOf(parked)));
    open.emplace_back(1, parkedReadings, "A123BC77", 0.9f, 0.9f, PlateCountry::RU, false, RussianNumberType{1});
    if (frame % kPeriod == 0) passingReadings.clear();
    const cv::Rect p = plateOf(passing(frame));
    if (passingIndex(frame) % 2 == 0 && p.y + p.height <= kHeight) {
      passingReadings.push_back(reading(frame, p));
      open.emplace_back(2 + passingIndex(frame), passingReadings, "A123BC77", 0.9f, 0.9f, PlateCountry::RU, false,
                        RussianNumberType{1});
    }
    return open;
  }

  std::vector<cv::Rect2f> detections(int frame) const {
    std::vector<cv::Rect2f> boxes;
    for (const cv::Rect& vehicle : {parked, passing(frame) & cv::Rect(0, 0, kWidth, kHeight)}) {
      if (vehicle.height >= 24) {
        boxes.emplace_back(static_cast<float>(vehicle.x) / kWidth, static_cast<float>(vehicle.y) / kHeight,
                           static_cast<float>(vehicle.width) / kWidth, static_cast<float>(vehicle.height) / kHeight);
      }
    }
    return boxes;
  }
};

struct Sizes {
  std::size_t entries = 0;        // box-history entries
  std::size_t boxes = 0;          // boxes in them
  std::size_t retained = 0;       // reported tracks kept for the retention pass
  std::size_t trackHistory = 0;   // entries of the live tracks' histories and plate-move sets
  std::size_t unusedEntries = 0;  // entries no live track can use

  void takeMax(const Sizes& other) {
    entries = std::max(entries, other.entries);
    boxes = std::max(boxes, other.boxes);
    retained = std::max(retained, other.retained);
    trackHistory = std::max(trackHistory, other.trackHistory);
    unusedEntries = std::max(unusedEntries, other.unusedEntries);
  }
};

Sizes measure(CarTracking& tracking) {
  Sizes sizes;
  sizes.entries = CarTrackingTestAccess::boxHistory(tracking).size();
  sizes.boxes = CarTrackingTestAccess::boxCount(tracking);
  sizes.retained = CarTrackingTestAccess::retainedTracks(tracking).size();
  for (const VehicleTrackState& track : CarTrackingTestAccess::tracker(tracking).tracks) {
    sizes.trackHistory += track.stateHistory.size() + track.measuredHistory.size() + track.outputHistory.size() +
                          track.plateFrameLabels.size();
  }
  sizes.unusedEntries = CarTrackingTestAccess::unusedEntries(tracking);
  return sizes;
}

}  // namespace

TEST(CarTrackingHistory, StaysFlatOverAHundredThousandFrames) {
  auto engine = std::make_shared<NNList>(1, std::vector<PlateCountry>(), "", "", false, 0, NNPreferredBackend::OPENCV);
  engine->carDetectorNet.params.width = 32;  // the scripted detector does not look at its input
  engine->carDetectorNet.params.height = 32;
  engine->carDetectorNet.labels = {"car", "person", "motorcycle", "background"};
  auto detector = std::make_shared<ScriptedDetector>(engine->carDetectorNet.params);
  engine->carDetectorNet.backend = detector;
  engine->carDetectorLoaded = true;
  CarTracking tracking({}, engine, 5);

  const Street street;
  std::vector<PlateResult> passingReadings;
  Sizes early;
  Sizes late;
  std::size_t reported = 0;
  std::size_t reportedWithPlate = 0;
  for (int frame = 1; frame <= 100000; ++frame) {
    detector->boxes = street.detections(frame);
    const cv::Mat image = street.render(frame);
    const Frame view(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY,
                     static_cast<std::uint64_t>(frame));
    for (const VehicleTrack& track : tracking.processFrame(view, street.plateTracks(frame, passingReadings))) {
      ++reported;
      if (track.trackResultId() >= 2) ++reportedWithPlate;
    }
    if (frame % 97 != 0) continue;
    const Sizes now = measure(tracking);
    ASSERT_EQ(now.unusedEntries, 0u) << "frame " << frame;
    if (frame >= 2000 && frame < 12000) early.takeMax(now);
    if (frame >= 50000) late.takeMax(now);
  }

  // The scene ran as meant: passing vehicles were followed and reported, the parked one never ended.
  EXPECT_GT(reported, 500u);
  EXPECT_GT(reportedWithPlate, 250u);
  const std::vector<VehicleTrackState>& live = CarTrackingTestAccess::tracker(tracking).tracks;
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.front().stateHistory.front().frameLabel, 1u);
  EXPECT_EQ(live.front().plateTrackIds, std::vector<std::int32_t>{1});

  // Nothing grows with the number of frames: the last half of the run needs no more than a stretch
  // early on, and the box history holds a few hundred entries, not one per frame.
  EXPECT_LE(late.entries, early.entries + early.entries / 10);
  EXPECT_LE(late.boxes, early.boxes + early.boxes / 10);
  EXPECT_LE(late.retained, early.retained + 1);
  EXPECT_LE(late.trackHistory, early.trackHistory + early.trackHistory / 10);
  EXPECT_LT(late.entries, 2000u);
  EXPECT_LT(late.trackHistory, 5000u);
}
