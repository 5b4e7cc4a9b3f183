/*
 * Runs the real plate detector network on two back ends and compares what they find. Both get the
 * same drawn scene and the same regions, and each rectangle may differ by one pixel per
 * coordinate, which leaves room for small differences in arithmetic.
 */
#include "plates/plate_detector.h"
#include "plates/plate_region_detection.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "inference/network_table.h"
#include "kit/test_networks.h"

namespace ZorvanNumbers {
namespace {

using Net = NetContainer<std::string>;

std::unique_ptr<Net> loadDetector(NNPreferredBackend backend) {
  NetworkListSettings settings;
  settings.networksDir = kit::networksDir();
  settings.backend = backend;
  auto net = std::make_unique<Net>();
  net->load(networkParams("plate_detector", settings), plateDetectorLabels());
  return net;
}

// A road-like scene: a gradient with a few bright, dark-lettered rectangles.
cv::Mat scene() {
  cv::Mat frame(600, 800, CV_8UC1);
  // Brightness climbs from 40 at the top to 159 at the bottom.
  for (int r = 0; r < frame.rows; ++r) frame.row(r).setTo(cv::Scalar(40 + r / 5));
  for (const cv::Rect& plate : {cv::Rect(120, 400, 130, 30), cv::Rect(500, 250, 90, 22), cv::Rect(620, 500, 150, 34)}) {
    cv::rectangle(frame, plate, cv::Scalar(230), cv::FILLED);
    // Bars 7 wide every 14 pixels; the bound keeps the last one inside. The first plate, 120 to
    // 250, gets nine, at x = 128 to 240.
    for (int x = plate.x + 8; x + 8 < plate.x + plate.width; x += 14)
      cv::rectangle(frame, cv::Rect(x, plate.y + 6, 7, plate.height - 12), cv::Scalar(20), cv::FILLED);
  }
  return frame;
}

TEST(PlateDetectorNetwork, OpenCvDnnAndSynetFindTheSamePlates) {
  const auto dnn = loadDetector(NNPreferredBackend::OPENCV);
  const auto synet = loadDetector(NNPreferredBackend::SYNET);
  // Without these checks the test could compare a back end with itself.
  ASSERT_EQ(dnn->backend->kind, NNPreferredBackend::OPENCV);
  ASSERT_EQ(synet->backend->kind, NNPreferredBackend::SYNET);

  const cv::Mat frame = scene();
  // Input sizes 320 x 240, 160 x 80, 65 x 65 and 120 x 100.
  const std::vector<cv::Rect> regions{{0, 0, 800, 600}, {300, 200, 400, 200}, {10, 380, 150, 80}, {450, 300, 300, 250}};
  size_t found = 0;
  for (const cv::Rect& region : regions) {
    SCOPED_TRACE(region);
    const std::vector<cv::Rect> a = detectPlatesInRegions(frame, {region}, *dnn);
    const std::vector<cv::Rect> b = detectPlatesInRegions(frame, {region}, *synet);
    // Must stop here on a mismatch, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_LE(std::abs(a[i].x - b[i].x), 1) << i;
      EXPECT_LE(std::abs(a[i].y - b[i].y), 1) << i;
      EXPECT_LE(std::abs(a[i].width - b[i].width), 1) << i;
      EXPECT_LE(std::abs(a[i].height - b[i].height), 1) << i;
      // A rectangle equal to its intersection with the frame lies wholly inside it.
      EXPECT_EQ(a[i] & cv::Rect(0, 0, frame.cols, frame.rows), a[i]) << i;
      EXPECT_FALSE(a[i].empty()) << i;
    }
    found += a.size();
  }
  // Two empty lists agree as well, so at least one plate has to be found.
  EXPECT_GT(found, 0u);
}

}  // namespace
}  // namespace ZorvanNumbers
