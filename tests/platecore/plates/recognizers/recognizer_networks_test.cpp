// The single-frame recognisers over the kit's test networks: the real stages on a still image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/recognition_factory.h"
#include "image/image_to_blob.h"
#include "inference/nn_list.h"
#include "kit/test_networks.h"
#include "recognizer_test_support.h"

using namespace ZorvanNumbers;
using recognizer_test::wrap;

namespace {

// The engine is a function-local static: it is built on the first call, and later calls share the
// same networks instead of loading them again.
std::shared_ptr<IInferenceEngine> kitEngine() {
  static const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 1, kit::networksDir(), "", NNPreferredBackend::SYNET, 0, false);
  return engine;
}

}  // namespace

// A copy of the detector kept at one input size answers as the list's own, which changes sizes between passes.
TEST(RecognizerNetworks, PlateDetectorCopyAnswersAsTheOriginal) {
  const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 0, kit::networksDir(), "", NNPreferredBackend::OPENCV, 0, false);
  // The replica and the detector network are reached through the concrete class; the reference
  // cast throws std::bad_cast if the factory returned another type.
  auto& list = dynamic_cast<NNList&>(*engine);
  // The caller owns the copy, separately from the network that stays in the list.
  const std::unique_ptr<NetContainer<std::string>> copy = list.plateDetectorReplica();
  ASSERT_NE(copy, nullptr);
  cv::Mat image(240, 320, CV_8UC1);
  // A fixed seed gives the same noise in every run.
  cv::RNG(4).fill(image, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat small = imageToBlob(image, 1.0f / 128, cv::Size(128, 96));
  const cv::Mat large = imageToBlob(image, 1.0f / 128, cv::Size(160, 120));
  std::vector<cv::Mat> fromCopy, fromList;
  copy->forward(large, fromCopy);
  copy->forward(large, fromCopy);
  // The small pass comes first so that the list's network has to change its input size before the
  // large one. The copy sees only the large size, and both must still agree exactly.
  list.plateDetectorNet.forward(small, fromList);
  list.plateDetectorNet.forward(large, fromList);
  ASSERT_EQ(fromCopy.size(), fromList.size());
  for (std::size_t i = 0; i < fromList.size(); ++i) EXPECT_EQ(cv::norm(fromCopy[i], fromList[i], cv::NORM_INF), 0.0);

  const std::shared_ptr<IInferenceEngine> synet = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 0, kit::networksDir(), "", NNPreferredBackend::SYNET, 0, false);
  EXPECT_EQ(dynamic_cast<NNList&>(*synet).plateDetectorReplica(), nullptr);  // only OpenCV DNN is copied
}

TEST(RecognizerNetworks, SingleFrameRecognizersReadAStillImage) {
  cv::Mat image(240, 320, CV_8UC3);
  cv::RNG(3).fill(image, cv::RNG::UNIFORM, 0, 256);
  for (RecognizerType type : {RecognizerType::SINGLE, RecognizerType::SINGLE_FAST}) {
    auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(kitEngine(), 0, type, {});
    // Noise need not contain a plate, so the number of results is left open; the checks apply to
    // those that come back.
    for (const TrackResult& r : recognizer->processFrame(wrap(image, 5))) {
      // A still gives a track no further frames, so it holds one plate, carrying the label 5
      // passed in with the image.
      ASSERT_EQ(r.plates().size(), 1u);
      EXPECT_EQ(r.bestPlate().frameLabel(), 5u);
    }
  }
}
