/*
 * Feeds six identical grey frames through a vehicle detector built over a vehicle engine, then
 * reads and finalizes its tracks. The checks also hold when there are no tracks, since what the
 * test network detects is arbitrary.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "api/recognition_factory.h"
#include "api/vehicle_detector.h"
#include "kit/test_networks.h"

using namespace ZorvanNumbers;

TEST(VehicleDetectorBuilder, TracksOverTheVehicleEngine) {
  auto engine = ZorvanRecognitionFactory::buildVehicleInferenceEngine(1, ZORVAN_TEST_NETWORKS_DIR, "",
                                                                      NNPreferredBackend::SYNET, 0, false);
  // The test network's detections are arbitrary: only the road from the engine to the records is checked.
  auto detector = ZorvanRecognitionFactory::buildVehicleDetector(engine, {{{0, 0}, {639, 0}, {639, 479}, {0, 479}}});
  ASSERT_TRUE(detector);
  engine.reset();  // the detector keeps the engine
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
  for (std::uint64_t label = 1; label <= 6; ++label) {
    const Frame wrapped(frame.data, frame.cols, frame.rows, frame.step[0], FrameDevice::CPU, FrameColor::BGR, label);
    for (const VehicleTrack& track : detector->processFrame(wrapped, {})) EXPECT_EQ(track.trackResultId(), -1);
  }
  const std::size_t live = detector->getCurrentTracks().size();
  // Reading the current tracks must not consume them, so a second read gives the same count.
  // Finalizing may then return fewer tracks than were live, but it must leave none behind.
  EXPECT_EQ(detector->getCurrentTracks().size(), live);
  EXPECT_LE(detector->finalizeAllTracks().size(), live);
  EXPECT_TRUE(detector->getCurrentTracks().empty());
}
