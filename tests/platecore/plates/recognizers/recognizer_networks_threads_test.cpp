// The recognisers over the kit's test networks: the real stages, both roads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer_test_support.h"
#include "api/recognition_factory.h"
#include "kit/test_networks.h"
#include "plates/recognizer_tracking_cpu.h"

using namespace ZorvanNumbers;
using recognizer_test::describe;
using recognizer_test::wrap;

namespace {

std::shared_ptr<IInferenceEngine> kitEngine() {
  static const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 1, kit::networksDir(), "", NNPreferredBackend::SYNET, 0, false);
  return engine;
}

// Fresh noise in every frame: motion covers the whole frame, so the regions do not depend on the tracker.
std::vector<cv::Mat> noiseFrames(int count, int type) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    cv::Mat frame(240, 320, type);
    cv::RNG rng(static_cast<std::uint64_t>(i + 1));
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    frames.push_back(frame);
  }
  return frames;
}

std::vector<std::string> describeAll(const std::vector<TrackResult>& results) {
  std::vector<std::string> out;
  out.reserve(results.size());
  for (const TrackResult& r : results) out.push_back(describe(r));
  return out;
}

}  // namespace

TEST(RecognizerNetworks, BothRoadsGiveTheSameTracks) {
  for (int type : {CV_8UC1, CV_8UC3}) {
    std::vector<cv::Mat> frames = noiseFrames(8, type);
    auto sync = ZorvanRecognitionFactory::buildLicensePlateDetector(kitEngine(), 0, RecognizerType::TRACKING_CPU, {});
    std::vector<TrackResult> syncResults;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      for (const TrackResult& r : sync->processFrame(wrap(frames[i], i + 1))) syncResults.push_back(r);
    }
    for (const TrackResult& r : sync->finalizeAllTracks()) syncResults.push_back(r);

    auto async = ZorvanRecognitionFactory::buildLicensePlateDetector(kitEngine(), 0, RecognizerType::TRACKING_CPU, {});
    async->start();
    std::vector<TrackResult> asyncResults;
    std::uint64_t label = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      for (const TrackResult& r : async->processFrameAsync(wrap(frames[i], i + 1), label)) asyncResults.push_back(r);
    }
    for (const TrackResult& r : async->finalizeAllTracks()) asyncResults.push_back(r);
    async->stop();
    EXPECT_EQ(describeAll(asyncResults), describeAll(syncResults));
    EXPECT_LE(label, frames.size());
  }
}

// On OpenCV DNN the still recogniser reads its variants on several threads, each with networks of its own,
// made while the first still is read: a second reading of the same still gives the same plates.
TEST(RecognizerNetworks, StillRecognizerOnSeveralThreadsReadsAlike) {
  const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 0, kit::networksDir(), "", NNPreferredBackend::OPENCV, 0, false);
  auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::SINGLE, {});
  cv::Mat still = noiseFrames(1, CV_8UC1).front();
  const std::vector<std::string> first = describeAll(recognizer->processFrame(wrap(still, 1)));
  EXPECT_EQ(describeAll(recognizer->processFrame(wrap(still, 1))), first);
}
