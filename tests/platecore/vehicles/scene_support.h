/*
 * Draws a synthetic road frame by frame and supplies a detector engine that reads the vehicles
 * back from the drawn pixels. Scene is picture source and ground truth at once: drawing, boxes and
 * plates all derive from the same start-plus-speed position, so results can be compared with it
 * directly. The engine carries a back end whose forward pass answers in the prior-box encoding,
 * leaving the decoding to the code under test. Boxes and images may be asked for in any order, but
 * plate readings build up across calls, so ask for those once per frame in rising order.
 */
#pragma once

// A rendered road scene with several vehicles crossing, made deterministically, and a car detector
// back end that finds the vehicles exactly: it thresholds the network input, and encodes each bright
// blob's bounding box as the offsets of its best-fitting prior. Together they run CarTracking end to
// end without a trained network.

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "api/plate_result.h"
#include "api/unfinalized_track.h"
#include "inference/backend.h"
#include "inference/nn_list.h"
#include "vehicles/car_detector_prior_boxes.h"

namespace vehicles_test {

using namespace ZorvanNumbers;

class BlobDetectorBackend : public Backend {
 public:
  explicit BlobDetectorBackend(const NetParams& params) : Backend(params) {
    loaded = true;
    kind = NNPreferredBackend::OPENCV;
  }

  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    ++forwards;
    const int side = blob.size[2];
    // Wraps the first channel's plane without copying it; the cast only satisfies the constructor,
    // since the pixels are read and never written.
    const cv::Mat channel(side, blob.size[3], CV_32F, const_cast<float*>(blob.ptr<float>()));
    // About 0.59 on an input scaled to 0..1. The road at 40 / 255 = 0.16 stays below it, while
    // body tones from 175 / 255 = 0.69 and the plate at 250 pass, so a vehicle and its plate form
    // one blob.
    cv::Mat mask = channel > 150.0f / 255.0f;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const int dims[] = {1, 5376, 4};
    cv::Mat offsets(3, dims, CV_32F, cv::Scalar(0));
    cv::Mat scores(3, dims, CV_32F, cv::Scalar(0));
    float* o = offsets.ptr<float>();
    float* s = scores.ptr<float>();
    // Every prior starts as pure background, column 3, so those no blob picks carry no object
    // score.
    for (int p = 0; p < 5376; ++p) s[4 * p + 3] = 1.0f;
    const std::vector<float>& priors = carDetectorPriorBoxes();
    for (const auto& contour : contours) {
      const cv::Rect r = cv::boundingRect(contour);
      if (r.width < 8 || r.height < 8) continue;
      // Both axes are divided by the same side, which relies on a square input such as the 512 x
      // 512 set below.
      const cv::Rect2f box(r.x / float(side), r.y / float(side), r.width / float(side), r.height / float(side));
      int best = 0;
      float bestOverlap = -1;
      for (int p = 0; p < 5376; ++p) {
        const cv::Rect2f prior(priors[4 * p], priors[4 * p + 1], priors[4 * p + 2] - priors[4 * p],
                               priors[4 * p + 3] - priors[4 * p + 1]);
        const float inter = (prior & box).area();
        const float overlap = inter / (prior.area() + box.area() - inter);
        if (overlap > bestOverlap) {
          bestOverlap = overlap;
          best = p;
        }
      }
      const float* prior = &priors[4 * best];
      const float pw = prior[2] - prior[0];
      const float ph = prior[3] - prior[1];
      // Centre shifts are in tenths of the prior's size and sizes are logarithms over 0.2. With a
      // prior 0.2 wide, a box of equal width whose centre lies 0.01 further right gives 0.01 /
      // (0.1 x 0.2) = 0.5 and a width offset of 0.
      o[4 * best + 0] = ((box.x + box.width * 0.5f) - (prior[0] + prior[2]) * 0.5f) / (0.1f * pw);
      o[4 * best + 1] = ((box.y + box.height * 0.5f) - (prior[1] + prior[3]) * 0.5f) / (0.1f * ph);
      o[4 * best + 2] = std::log(box.width / pw) / 0.2f;
      o[4 * best + 3] = std::log(box.height / ph) / 0.2f;
      s[4 * best + 0] = 0.95f;
      s[4 * best + 3] = 0.05f;
    }
    outputs.push_back(offsets);
    outputs.push_back(scores);
  }

  int forwards = 0;
};

// An engine whose car detector is the blob detector.
inline std::shared_ptr<NNList> blobDetectorEngine() {
  auto engine = std::make_shared<NNList>(1, std::vector<PlateCountry>(), "", "", false, 0, NNPreferredBackend::OPENCV);
  engine->carDetectorNet.params.width = 512;
  engine->carDetectorNet.params.height = 512;
  // The order must match the score columns the back end writes: car in 0, background in 3.
  engine->carDetectorNet.labels = {"car", "person", "motorcycle", "background"};
  engine->carDetectorNet.backend = std::make_shared<BlobDetectorBackend>(engine->carDetectorNet.params);
  engine->carDetectorLoaded = true;
  return engine;
}

struct SceneVehicle {
  int plateTrackId;
  int firstFrame;
  cv::Point2f start;  // top-left at the first frame
  cv::Point2f speed;  // pixels per frame
  cv::Size size;
};

// Vehicles as bright textured bodies on a dark road, each with a light plate in the lower half.
class Scene {
 public:
  Scene(cv::Size frameSize, std::vector<SceneVehicle> vehicles) : size(frameSize), cars(std::move(vehicles)) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> tone(175, 255);
    // Reads the member, because the constructor's argument has already been moved from.
    for (const SceneVehicle& car : cars) {
      cv::Mat body(car.size, CV_8UC1);
      for (int y = 0; y < body.rows; ++y) {
        for (int x = 0; x < body.cols; ++x) body.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(tone(rng));
      }
      // Smoothing averages neighbouring tones, so every pixel stays within 175..255 and above the
      // detector's threshold.
      cv::GaussianBlur(body, body, cv::Size(5, 5), 0);
      bodies.push_back(body);
    }
  }

  bool visible(std::size_t i, int frame) const {
    return frame >= cars[i].firstFrame && (box(i, frame) & cv::Rect(cv::Point(), size)).area() > 0;
  }

  cv::Rect box(std::size_t i, int frame) const {
    const SceneVehicle& car = cars[i];
    // Counted from the first frame each time, so rounding never accumulates: start 10, speed 2.4
    // and three frames later give 17.2, drawn at 17.
    const float t = static_cast<float>(frame - car.firstFrame);
    return cv::Rect(cvRound(car.start.x + car.speed.x * t), cvRound(car.start.y + car.speed.y * t), car.size.width,
                    car.size.height);
  }

  cv::Rect plate(std::size_t i, int frame) const {
    const cv::Rect b = box(i, frame);
    return cv::Rect(b.x + b.width / 2 - 30, b.y + b.height * 3 / 4 - 8, 60, 16);
  }

  cv::Mat render(int frame) const {
    cv::Mat image(size, CV_8UC1, cv::Scalar(40));
    for (std::size_t i = 0; i < cars.size(); ++i) {
      if (!visible(i, frame)) continue;
      const cv::Rect b = box(i, frame);
      const cv::Rect inside = b & cv::Rect(cv::Point(), size);
      // Skips the part of the body cut off by the frame: a box at x = -30 is copied from its
      // column 30 to image column 0. Later vehicles cover earlier ones.
      bodies[i](cv::Rect(inside.tl() - b.tl(), inside.size())).copyTo(image(inside));
      const cv::Rect p = plate(i, frame) & cv::Rect(cv::Point(), size);
      if (p.area() > 0) image(p).setTo(250);
    }
    return image;
  }

  // The plate tracks open at `frame`: every reading of each visible plate so far, newest last.
  std::vector<UnfinalizedTrack> plateTracks(int frame) {
    std::vector<UnfinalizedTrack> open;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const cv::Rect p = plate(i, frame);
      if (!visible(i, frame) || (p & cv::Rect(cv::Point(), size)) != p) continue;
      // The list outlives the call, which is how a track gains one reading per frame; vehicles
      // sharing a plateTrackId would share it.
      std::vector<PlateResult>& readings = plates[cars[i].plateTrackId];
      const std::vector<ZNPoint> corners = {
          {p.x, p.y}, {p.x + p.width, p.y}, {p.x + p.width, p.y + p.height}, {p.x, p.y + p.height}};
      readings.emplace_back(static_cast<std::uint64_t>(frame), "A123BC77", ZNRect{p.x, p.y, p.width, p.height}, corners,
                            false, 0.9f, 0.9f);
      open.emplace_back(cars[i].plateTrackId, readings, "A123BC77", 0.9f, 0.9f, PlateCountry::RU, false,
                        RussianNumberType{1});
    }
    return open;
  }

  cv::Size size;
  std::vector<SceneVehicle> cars;

 private:
  // Parallel to cars, so changing that vector after construction would break the pairing.
  std::vector<cv::Mat> bodies;
  std::map<int, std::vector<PlateResult>> plates;
};

}  // namespace vehicles_test
