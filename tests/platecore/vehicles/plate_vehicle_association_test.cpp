#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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
