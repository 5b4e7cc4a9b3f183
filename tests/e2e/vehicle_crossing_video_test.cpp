// buildVehicleDetector with the project's car detector over a rendered clip of three vehicles, two of them
// side by side while one overtakes the other, fed with the plate recogniser's open tracks: one vehicle
// track per vehicle, tied to the plate track read with its text, never following its neighbour, and a
// best view on the vehicle with its plate inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "api/vehicle_detector.h"
#include "e2e_support.h"
#include "video_truth.h"

using namespace ZorvanNumbers;

namespace {

constexpr char kClip[] = "crossing_720p";

using Truth = e2e::Vehicle;

// Frame labels count from 1; the ground truth's frames from 0.
int indexIn(const Truth& truth, std::uint64_t frameLabel) {
  const int k = static_cast<int>(frameLabel) - 1 - truth.firstFrame;
  return k >= 0 && k < static_cast<int>(truth.boxes.size()) ? k : -1;
}

float overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float inter = (a & b).area();
  return inter <= 0 ? 0.0f : inter / (a.area() + b.area() - inter);
}

cv::Rect2f toRect(const ZNRect& r) {
  return cv::Rect2f(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height));
}

// The vehicle a box lies on in its frame (overlap above 0.3, the largest), -1 when none.
int vehicleAt(const Vehicle& view, const std::vector<Truth>& truth) {
  int best = -1;
  float bestOverlap = 0.3f;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const int k = indexIn(truth[i], view.frameLabel());
    if (k < 0) continue;
    const float o = overlap(toRect(view.rect()), truth[i].boxes[static_cast<std::size_t>(k)]);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = static_cast<int>(i);
    }
  }
  return best;
}

struct ClipTracks {
  std::vector<TrackResult> plates;
  std::vector<VehicleTrack> vehicles;
};

ClipTracks runClip() {
  ClipTracks run;
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/" + kClip + ".avi");
  if (!video.isOpened()) return run;
  auto plates = ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(NNPreferredBackend::OPENCV), 0,
                                                                    RecognizerType::TRACKING_CPU, {});
  auto vehicleEngine = ZorvanRecognitionFactory::buildVehicleInferenceEngine(2, ZORVAN_E2E_NETWORKS_DIR, "",
                                                                             NNPreferredBackend::OPENCV, 0, false);
  auto vehicles = ZorvanRecognitionFactory::buildVehicleDetector(vehicleEngine, {});
  cv::Mat frame;
  std::uint64_t label = 0;
  while (video.read(frame)) {
    const Frame wrapped = e2e::wrap(frame, ++label);
    for (const TrackResult& t : plates->processFrame(wrapped)) run.plates.push_back(t);
    for (const VehicleTrack& t : vehicles->processFrame(wrapped, plates->getUnfinalizedTracks())) {
      run.vehicles.push_back(t);
    }
  }
  for (const TrackResult& t : plates->finalizeAllTracks()) run.plates.push_back(t);
  for (const VehicleTrack& t : vehicles->finalizeAllTracks()) run.vehicles.push_back(t);
  return run;
}

}  // namespace

TEST(VehicleCrossingVideo, OneTrackPerVehicleTiedToItsPlate) {
  const std::vector<Truth> truth = e2e::loadTruth(kClip);
  ASSERT_EQ(truth.size(), 3u) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;
  const ClipTracks run = runClip();

  std::map<std::int32_t, std::string> plateText;
  for (const TrackResult& t : run.plates) plateText[t.trackId()] = t.fullText();

  std::vector<int> tracksOf(truth.size(), 0);
  int falseTracks = 0;
  for (const VehicleTrack& track : run.vehicles) {
    // The vehicle under most of the track's boxes, and the boxes that lie on another one.
    std::vector<int> on(truth.size(), 0);
    int onNothing = 0;
    for (const Vehicle& view : track.vehicles()) {
      const int v = vehicleAt(view, truth);
      if (v < 0) {
        ++onNothing;
      } else {
        ++on[static_cast<std::size_t>(v)];
      }
    }
    const auto most = std::max_element(on.begin(), on.end());
    const int v = *most > 0 ? static_cast<int>(most - on.begin()) : -1;
    const auto plate = plateText.find(track.trackResultId());
    const std::string text = plate == plateText.end() ? "" : plate->second;
    std::cout << "[e2e crossing] vehicle track " << track.trackVehicleId() << ": " << track.vehicles().size()
              << " boxes, on " << (v >= 0 ? truth[static_cast<std::size_t>(v)].text : "nothing") << " "
              << (v >= 0 ? *most : 0) << ", on nothing " << onNothing << ", plate track " << track.trackResultId()
              << " \"" << text << "\"\n";
    if (v < 0) {
      ++falseTracks;
      continue;
    }
    const Truth& vehicle = truth[static_cast<std::size_t>(v)];
    ++tracksOf[static_cast<std::size_t>(v)];
    // no box of the track lies on the neighbour
    EXPECT_EQ(*most + onNothing, static_cast<int>(track.vehicles().size())) << vehicle.text << ": track swapped";
    EXPECT_EQ(text, vehicle.text) << "vehicle track " << track.trackVehicleId();

    const Vehicle best = track.bestVehicle();
    const int k = indexIn(vehicle, best.frameLabel());
    ASSERT_GE(k, 0) << vehicle.text << ": best view in frame " << best.frameLabel() << ", out of view";
    const cv::Rect2f bestBox = toRect(best.rect());
    EXPECT_GT(overlap(bestBox, vehicle.boxes[static_cast<std::size_t>(k)]), 0.5f) << vehicle.text;
    for (const cv::Point2f& corner : vehicle.quads[static_cast<std::size_t>(k)]) {
      EXPECT_TRUE(bestBox.contains(corner)) << vehicle.text << ": plate outside the best view " << bestBox;
    }
  }
  for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_EQ(tracksOf[i], 1) << truth[i].text;
  EXPECT_EQ(falseTracks, 0);
}
