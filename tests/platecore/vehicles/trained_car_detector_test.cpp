// The project's trained car detector (models/networks) through the library's loading and decoding, on
// both CPU back ends: drawn vehicles of the renderer's shape are found where they stand.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "inference/net_container.h"
#include "inference/network_table.h"
#include "vehicles/car_detector.h"

using namespace ZorvanNumbers;

namespace {

// A vehicle seen from behind as the renderer draws one: body, window, lights, bumper and wheels.
cv::Rect drawVehicle(cv::Mat& image, int cx, int bottom, int width, const cv::Scalar& body) {
  // All parts are integer percentages of the width. For cx 300, bottom 560 and width 340 the
  // height is 272, so the body spans x 130..470 and starts at y 288.
  const int height = width * 4 / 5;
  const int x0 = cx - width / 2;
  const int x1 = cx + width / 2;
  const int y0 = bottom - height;
  const std::vector<cv::Point> shape = {{x0, bottom},
                                        {x0, y0 + height * 45 / 100},
                                        {x0 + width * 12 / 100, y0},
                                        {x1 - width * 12 / 100, y0},
                                        {x1, y0 + height * 45 / 100},
                                        {x1, bottom}};
  cv::fillPoly(image, std::vector<std::vector<cv::Point>>{shape}, body, cv::LINE_AA);
  const std::vector<cv::Point> window = {{x0 + width / 10, y0 + height * 42 / 100},
                                         {x0 + width * 17 / 100, y0 + height * 6 / 100},
                                         {x1 - width * 17 / 100, y0 + height * 6 / 100},
                                         {x1 - width / 10, y0 + height * 42 / 100}};
  cv::fillPoly(image, std::vector<std::vector<cv::Point>>{window}, cv::Scalar(50, 45, 40), cv::LINE_AA);
  const int lw = width * 16 / 100;
  const int ly = y0 + height * 52 / 100;
  cv::rectangle(image, cv::Rect(x0 + width * 4 / 100, ly, lw, height / 10), cv::Scalar(40, 40, 220), cv::FILLED);
  cv::rectangle(image, cv::Rect(x1 - width * 4 / 100 - lw, ly, lw, height / 10), cv::Scalar(40, 40, 220), cv::FILLED);
  // Painted after the body so that it darkens the lowest fifth to half the body's colour; the
  // plate is drawn last because it overlaps this band.
  cv::rectangle(image, cv::Point(x0, y0 + height * 8 / 10), cv::Point(x1, bottom), body * 0.5, cv::FILLED);
  cv::rectangle(image, cv::Rect(x0 + width * 3 / 100, bottom, width * 17 / 100, height / 10), cv::Scalar(15, 15, 15),
                cv::FILLED);
  cv::rectangle(image, cv::Rect(x1 - width / 5, bottom, width * 17 / 100, height / 10), cv::Scalar(15, 15, 15),
                cv::FILLED);
  // a light plate in the lower middle
  cv::rectangle(image, cv::Rect(cx - width / 6, y0 + height * 7 / 10, width / 3, width / 14), cv::Scalar(235, 235, 235),
                cv::FILLED);
  // The wheels hang a tenth of the height below the given bottom, so the true box includes them:
  // 272 + 27 = 299 high in the example above.
  return cv::Rect(x0, y0, width, height + height / 10);
}

// Intersection over union, 0 for disjoint boxes and 1 for equal ones. At least one box must have
// an area, or the division is 0 / 0.
float overlap(const cv::Rect& a, const cv::Rect& b) {
  const float inter = static_cast<float>((a & b).area());
  return inter / static_cast<float>(a.area() + b.area() - inter);
}

class TrainedCarDetector : public ::testing::TestWithParam<NNPreferredBackend> {};

}  // namespace

TEST_P(TrainedCarDetector, FindsEachVehicleAndNothingElse) {
  NetworkListSettings settings;
  settings.networksDir = ZORVAN_MODELS_NETWORKS_DIR;
  settings.backend = GetParam();
  NetParams params = networkParams("car_detector", settings);
  // One frame is detected at a time, so a batch size of one is enough; it has to be set before
  // params is moved into load.
  params.synetBatchSizes = {1};
  NetContainer<std::string> net;
  net.load(std::move(params), carDetectorLabels());
  // Comparing the kind as well makes the test fail if loading settled on another back end, instead
  // of passing the same one twice.
  ASSERT_TRUE(net.backend && net.backend->loaded && net.backend->kind == GetParam());

  cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(95, 95, 95));
  cv::rectangle(frame, cv::Rect(0, 0, 1280, 240), cv::Scalar(190, 175, 150), cv::FILLED);
  // The initializer list runs left to right, so the third vehicle is painted over the second where
  // they meet, x 950..970. That sliver is far too small for one detection to exceed 0.5 with both.
  const std::vector<cv::Rect> truth = {drawVehicle(frame, 300, 560, 340, cv::Scalar(40, 40, 160)),
                                       drawVehicle(frame, 760, 640, 420, cv::Scalar(200, 200, 200)),
                                       drawVehicle(frame, 1100, 600, 300, cv::Scalar(90, 140, 90))};
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  CarDetector detector;
  const std::vector<CarDetection> found = detector.detectCars(grey, frame, net);
  for (const cv::Rect& vehicle : truth) {
    int hits = 0;
    for (const CarDetection& d : found) hits += overlap(d.rect, vehicle) > 0.5f;
    EXPECT_EQ(hits, 1) << "vehicle at " << vehicle;
  }
  // Together with one hit per vehicle this rules out stray detections and duplicates that overlap
  // too little to count as hits.
  EXPECT_EQ(found.size(), truth.size());
  for (const CarDetection& d : found) EXPECT_EQ(d.label, "car");
}

INSTANTIATE_TEST_SUITE_P(Backends, TrainedCarDetector,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) {
                           // Becomes the suffix of the test name, which must be unique and made of
                           // letters, digits or underscores.
                           return std::string(info.param == NNPreferredBackend::SYNET ? "synet" : "opencv");
                         });
