// The single-frame recognisers over the kit's test networks: the real stages on a still image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/recognition_factory.h"
#include "kit/test_networks.h"
#include "recognizer_test_support.h"

using namespace ZorvanNumbers;
using recognizer_test::wrap;

namespace {

std::shared_ptr<IInferenceEngine> kitEngine() {
  static const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 1, kit::networksDir(), "", NNPreferredBackend::SYNET, 0, false);
  return engine;
}

}  // namespace

TEST(RecognizerNetworks, SingleFrameRecognizersReadAStillImage) {
  cv::Mat image(240, 320, CV_8UC3);
  cv::RNG(3).fill(image, cv::RNG::UNIFORM, 0, 256);
  for (RecognizerType type : {RecognizerType::SINGLE, RecognizerType::SINGLE_FAST}) {
    auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(kitEngine(), 0, type, {});
    for (const TrackResult& r : recognizer->processFrame(wrap(image, 5))) {
      ASSERT_EQ(r.plates().size(), 1u);
      EXPECT_EQ(r.bestPlate().frameLabel(), 5u);
    }
  }
}
