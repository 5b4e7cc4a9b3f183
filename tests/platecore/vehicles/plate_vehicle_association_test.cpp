#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "car_tracking_test_access.h"
#include "scene_support.h"
#include "vehicles/car_tracking.h"

using namespace ZorvanNumbers;
using vehicles_test::Scene;

namespace {

Frame wrap(const cv::Mat& image, std::uint64_t label) {
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, label);
}

// A plate reading whose four corners coincide has no size to scale the vehicle box by: the vehicle is
// not moved by it, keeps its template, and is still followed frame by frame once the plate is gone.
TEST(PlateVehicleAssociation, PlateWithoutSizeDoesNotMoveItsVehicle) {
  Scene scene(cv::Size(1280, 720), {{101, 1, {500, 40}, {0, 5}, {220, 160}}});
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 5);
  std::vector<PlateResult> readings;
  std::vector<VehicleTrack> reported;
  for (int frame = 1; frame <= 80; ++frame) {
    std::vector<UnfinalizedTrack> open;
    const cv::Rect p = scene.plate(0, frame);
    if (frame <= 33) {
      const ZNPoint centre{p.x + p.width / 2, p.y + p.height / 2};
      readings.emplace_back(static_cast<std::uint64_t>(frame), "A123BC77", ZNRect{p.x, p.y, p.width, p.height},
                            std::vector<ZNPoint>(4, centre), false, 0.9f, 0.9f);
      open.emplace_back(101, readings, "A123BC77", 0.9f, 0.9f, PlateCountry::RU, false, RussianNumberType{1});
    }
    const cv::Mat image = scene.render(frame);
    for (const VehicleTrack& t : tracking.processFrame(wrap(image, static_cast<std::uint64_t>(frame)), open)) {
      reported.push_back(t);
    }
  }
  for (const VehicleTrack& t : tracking.finalizeAllTracks()) reported.push_back(t);

  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].trackResultId(), 101);
  std::vector<std::uint64_t> labels;
  for (const Vehicle& v : reported[0].vehicles()) labels.push_back(v.frameLabel());
  for (std::uint64_t label = 30; label <= 40; ++label) {
    EXPECT_GE(std::count(labels.begin(), labels.end(), label), 1) << "frame " << label;
  }
  for (const Vehicle& v : reported[0].vehicles()) {
    const cv::Rect truth = scene.box(0, static_cast<int>(v.frameLabel())) & cv::Rect(cv::Point(), scene.size);
    const cv::Rect box(v.rect().x, v.rect().y, v.rect().width, v.rect().height);
    EXPECT_GT((box & truth).area(), truth.area() / 2) << "frame " << v.frameLabel();
  }
}

}  // namespace

namespace {

PlateResult plateReading(std::uint64_t frame, cv::Point centre, int size) {
  const int x = centre.x - size / 2;
  const int y = centre.y - 4;
  const std::vector<ZNPoint> corners = {{x, y}, {x + size, y}, {x + size, y + 8}, {x, y + 8}};
  return PlateResult(frame, "A123BC77", ZNRect{x, y, size, 8}, corners, false, 0.9f, 0.9f);
}

}  // namespace

// A vehicle whose plate was read in its last frame and again in a newer one is carried with the plate.
// Without a movement of its own in its last frame, its box is scaled about the plate centre by the
// change of the plate's size (the mean of its top and bottom edges) and put about the new plate
// centre; with one, the box keeps its size and moves by the plate's movement less its own. The template
// is cut from the box expected; on a 2000 x 1000 frame (work scale 0.25) every value here is whole in
// work pixels, so the template box is that box.
TEST(PlateVehicleAssociation, ExpectedBoxFollowsThePlateSize) {
  struct Case {
    const char* name;
    int newSize;
    cv::Point newCentre;
    cv::Point2f ownMove;  // the vehicle's measured movement in its last frame
    cv::Rect2f expected;
  };
  // The vehicle box is (800, 400, 400, 200); the plate was 40 wide about (1000, 552).
  const Case cases[] = {
      {"grown to 60", 60, {1000, 560}, {0, 0}, {700, 332, 600, 300}},
      {"shrunk to 20", 20, {1000, 560}, {0, 0}, {900, 484, 200, 100}},
      {"moved", 40, {1012, 560}, {0, 0}, {812, 408, 400, 200}},
      {"moved on its own", 60, {1000, 560}, {8, 4}, {792, 404, 400, 200}},
  };
  auto engine = vehicles_test::blobDetectorEngine();
  const cv::Mat gray(1000, 2000, CV_8UC1, cv::Scalar(90));
  for (const Case& c : cases) {
    CarTracking tracking({}, engine, 5);
    VehicleTracker& tracker = CarTrackingTestAccess::tracker(tracking);
    std::vector<CarDetection> detections = {{cv::Rect(800, 400, 400, 200), 0.9f, "car"}};
    tracker.update(gray, detections, 1);
    ASSERT_EQ(tracker.tracks.size(), 1u);
    VehicleTrackState& track = tracker.tracks[0];
    if (c.ownMove != cv::Point2f(0, 0)) {
      cv::Rect2f moved = track.measuredHistory.back().box;
      moved.x += c.ownMove.x;
      moved.y += c.ownMove.y;
      track.measuredHistory.push_back({moved, 1});
    }
    const cv::Rect2f lastMeasured = track.measuredHistory.back().box;
    const UnfinalizedTrack plate(5, {plateReading(1, {1000, 552}, 40), plateReading(2, c.newCentre, c.newSize)},
                                 "A123BC77", 0.9f, 0.9f, PlateCountry::RU, false, RussianNumberType{1});
    ASSERT_TRUE(CarTrackingTestAccess::moveTrackByPlate(tracking, gray, track, plate)) << c.name;
    const cv::Rect2f templateBox = track.templateBox(0.25f);
    EXPECT_NEAR(templateBox.x, c.expected.x, 0.01) << c.name;
    EXPECT_NEAR(templateBox.y, c.expected.y, 0.01) << c.name;
    EXPECT_NEAR(templateBox.width, c.expected.width, 0.01) << c.name;
    EXPECT_NEAR(templateBox.height, c.expected.height, 0.01) << c.name;
    // The measured box moves by the plate's movement less the vehicle's own.
    const cv::Rect2f measured = track.measuredHistory.back().box;
    EXPECT_EQ(track.measuredHistory.back().frameLabel, 2u);
    EXPECT_FLOAT_EQ(measured.x - lastMeasured.x, static_cast<float>(c.newCentre.x - 1000) - c.ownMove.x) << c.name;
    EXPECT_FLOAT_EQ(measured.y - lastMeasured.y, 8.0f - c.ownMove.y) << c.name;
    EXPECT_EQ(track.plateFrameLabels.count(2), 1u);
  }
}
