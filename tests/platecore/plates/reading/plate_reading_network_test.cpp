/*
 * Runs the whole plate reading chain with real networks on a drawn scene, once per back end, and
 * compares the results plate by plate. `Engine` loads the same networks for one back end, and
 * `readPlates` takes fixed rectangles through corner refinement, plate building, type
 * classification and text reading. Results are matched by index, so both runs must get the same
 * frame and keep the rectangles' order.
 */
#include "plates/plate_corner_refiner.h"
#include "plates/plate_text_reader.h"
#include "plates/plate_type_classifier.h"
#include "plates/recognized_plate_builder.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "inference/network_table.h"
#include "kit/test_networks.h"
#include "plates/plate_type_mapping.h"

namespace ZorvanNumbers {
namespace {

using Net = NetContainer<std::string>;

struct Engine {
  explicit Engine(NNPreferredBackend backend) : ocr(88) {
    NetworkListSettings settings;
    settings.networksDir = kit::networksDir();
    settings.backend = backend;
    fourPoints.load(networkParams("four_points", settings), {});
    type.load(networkParams("type", settings), plateTypeNames());
    // The list is indexed by type id, so it has 88 slots, and those other than 13 and 14 stay
    // null.
    for (int id : {13, 14}) {
      ocr[static_cast<size_t>(id)] = std::make_shared<Net>();
      ocr[static_cast<size_t>(id)]->load(
          ocrNetworkParams(PlateTypeMapping.at(id).name, PlateTypeMapping.at(id).doubleLine, settings),
          ocrNetworkLabels());
    }
  }
  Net fourPoints;
  Net type;
  TextNetworks ocr;
};

cv::Mat scene() {
  cv::Mat frame(480, 640, CV_8UC1);
  cv::randu(frame, 30, 120);
  for (int i = 0; i < 6; ++i) {
    const cv::Rect plate(30 + 100 * i, 60 + 60 * i, 90, 24);
    cv::rectangle(frame, plate, cv::Scalar(220 - 20 * i), cv::FILLED);
    // Draws eight dark bars, 11 pixels apart and at most 7 wide, so gaps remain between them as
    // between characters.
    for (int x = plate.x + 6; x + 6 < plate.x + plate.width; x += 11)
      cv::rectangle(frame, cv::Rect(x, plate.y + 5, 5 + i % 3, plate.height - 10), cv::Scalar(15), cv::FILLED);
  }
  return frame;
}

std::vector<RecognizedPlate> readPlates(Engine& engine, const cv::Mat& frame) {
  std::vector<cv::Rect> rects;
  rects.reserve(6);
  // Each rectangle leaves 20 pixels at the sides and 10 above and below its drawn plate; the last
  // ends exactly at the frame's right edge, 510 + 130 = 640.
  for (int i = 0; i < 6; ++i) rects.emplace_back(10 + 100 * i, 50 + 60 * i, 130, 44);
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(frame, GpuImageBuffer(), engine.fourPoints, rects, corners, refined, 2);
  std::vector<RecognizedPlate> plates(rects.size());
  for (size_t i = 0; i < rects.size(); ++i)
    buildRecognizedPlate(plates[i], rects[i], frame, corners[i], false, {200, 50});
  classifyPlateTypes(plates, engine.type, engine.ocr, {PlateCountry::RU});
  for (RecognizedPlate& plate : plates) {
    recognizePlateText(engine.ocr, plate);
    // Has to follow the normal reading, since it retries only plates that still have no text.
    recognizeInvertedPlate(engine.ocr, plate);
  }
  return plates;
}

TEST(PlateReadingNetworks, OpenCvDnnAndSynetReadTheSame) {
  Engine dnn(NNPreferredBackend::OPENCV), synet(NNPreferredBackend::SYNET);
  // Without these checks a different back end could be in use and the comparison would prove
  // nothing.
  ASSERT_EQ(synet.fourPoints.backend->kind, NNPreferredBackend::SYNET);
  ASSERT_EQ(synet.ocr[13]->backend->kind, NNPreferredBackend::SYNET);
  const cv::Mat frame = scene();
  const std::vector<RecognizedPlate> a = readPlates(dnn, frame), b = readPlates(synet, frame);
  ASSERT_EQ(a.size(), b.size());
  int read = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    for (size_t j = 0; j < 4; ++j) EXPECT_LT(cv::norm(a[i].corners[j] - b[i].corners[j]), 0.01);
    const int type = bestScoreIndex(a[i].typeScores);
    EXPECT_EQ(type, bestScoreIndex(b[i].typeScores));
    EXPECT_EQ(a[i].rawText(), b[i].rawText());
    EXPECT_EQ(a[i].inverse, b[i].inverse);
    if (type == 0) {
      EXPECT_TRUE(a[i].ocrOutput.empty());
      continue;
    }
    ++read;
    // Each position has one presence value and 37 class values, hence 38.
    EXPECT_EQ(a[i].ocrOutput.total(), type == 14 ? 80u * 38 : 50u * 38);
    EXPECT_LT(cv::norm(a[i].ocrOutput.reshape(1, 1), b[i].ocrOutput.reshape(1, 1), cv::NORM_INF), 1e-3);
  }
  // If every plate came out as type 0, the row comparisons would all be skipped and the test would
  // pass emptily.
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace ZorvanNumbers
