/*
 * Checks that one recogniser object can serve overlapping calls without its results changing. A
 * single-threaded pass over a random image first records the reference answers. Four threads then
 * repeat the same calls on the same recogniser, frame and plate, each writing to its own slot. The
 * slots are compared with the reference only after the threads have joined.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <thread>
#include <vector>

#include "api/recognition_factory.h"
#include "kit/vehicle_test_networks.h"

using namespace ZorvanNumbers;

// Several threads share one recogniser and ask every question at once; each gets the answers a lone
// caller gets.
TEST(VehicleRecognizerThreads, SharedRecognizerGivesTheSerialAnswers) {
  auto engine = ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(1, kit::vehicleNetworksDir(), "",
                                                                                NNPreferredBackend::SYNET, 0, false);
  const auto recognizer = ZorvanRecognitionFactory::buildVehicleRecognizer(engine);

  cv::Mat image(480, 640, CV_8UC3);
  // The upper bound is exclusive, so bytes run from 0 to 255. The image is filled once, before any
  // question, because a refill would make the reference answers meaningless.
  cv::randu(image, 0, 256);
  const Frame frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::BGR, 1);
  const std::vector<ZNPoint> plate = {{300, 300}, {380, 303}, {380, 320}, {300, 317}};
  const ZNRect rect{100, 50, 400, 300};

  struct Answers {
    std::string aroundPlate, inRect, color, colorInRect;
    int headlights = -1;
    bool operator==(const Answers& o) const {
      return aroundPlate == o.aroundPlate && inRect == o.inRect && color == o.color && colorInRect == o.colorInRect &&
             headlights == o.headlights;
    }
  };
  auto ask = [&] {
    Answers a;
    const auto candidates =
        recognizer->recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
    a.aroundPlate = candidates.empty() ? "" : candidates.front().vehicle.brandModel();
    const auto inRect = recognizer->recognizeBrandModelOnRect(frame, rect);
    a.inRect = inRect.empty() ? "" : inRect.front().vehicle.brandModel();
    a.color =
        recognizer->recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
    a.colorInRect = recognizer->recognizeColorOnRect(frame, rect);
    a.headlights = recognizer->recognizeHeadlights(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
    return a;
  };
  const Answers serial = ask();

  // Sized before any thread starts, so no slot moves in memory while another thread writes to its
  // own.
  std::vector<Answers> answers(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < answers.size(); ++t)
    threads.emplace_back([&, t] {
      // t is captured by value because the loop variable changes while the threads run. Repeating
      // the questions gives the threads more chance to overlap.
      for (int i = 0; i < 3; ++i) answers[t] = ask();
    });
  for (auto& thread : threads) thread.join();
  for (const Answers& a : answers) EXPECT_TRUE(a == serial);
}
