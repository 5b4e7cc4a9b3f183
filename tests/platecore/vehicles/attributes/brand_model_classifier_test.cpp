/*
 * Checks how a vehicle picture is turned into the 192 x 192 grey network input and how the scores
 * become candidates. Around a plate, the frame is warped so that the plate lands on a fixed
 * template and is then masked; for a rectangle, the cut-out is shrunk if needed and centred on
 * black. A scripted backend supplies the scores and records each blob, so the tests can compare
 * the input pixel by pixel.
 */
#include "vehicles/brand_model_classifier.h"

#include "vehicle_test_support.h"
#include "vehicles/plate_crop.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

using namespace ZorvanNumbers;
using support::blobPlane;
using support::maxDifference;

// Row 0 is the no-answer row and no output refers to it: output k stands for row k + 1, so three
// scores cover these four rows.
std::vector<VehicleInfo> rows() {
  return {{"Unknown", "Unknown", 0}, {"Lada", "Granta", 1}, {"Kia", "Rio", 1}, {"GAZ", "Gazelle", 4}};
}

// The make-and-model template at 192 x 192: a plate drawn there is left in place by the crop.
const std::vector<cv::Point2f> kPlateInPlace = {
    {78.0f, 142.76928f}, {114.0f, 142.76928f}, {114.0f, 150.769152f}, {78.0f, 150.769152f}};

struct PlacementCase {
  cv::Size rect;
  cv::Rect placement;
};

class BrandModelPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BrandModelPlacementTest, ScalesDownToFitAndCentres) {
  EXPECT_EQ(brandModelPlacement(GetParam().rect), GetParam().placement);
}

// The longer side is brought down to 192 and fractions are cut off. For 250 x 190 the scale is
// 0.768, the height 145.92 becomes 145, and the top margin (192 - 145) / 2 = 23.5 becomes 23.
// Smaller rectangles are not enlarged: 100 x 50 keeps its size with margins of 46 and 71.
INSTANTIATE_TEST_SUITE_P(
    Table, BrandModelPlacementTest,
    ::testing::Values(PlacementCase{{100, 50}, {46, 71, 100, 50}}, PlacementCase{{384, 96}, {0, 72, 192, 48}},
                      PlacementCase{{400, 300}, {0, 24, 192, 144}}, PlacementCase{{250, 190}, {0, 23, 192, 145}},
                      PlacementCase{{192, 192}, {0, 0, 192, 192}}, PlacementCase{{1, 1}, {95, 95, 1, 1}},
                      // A sliver keeps one pixel across instead of none.
                      PlacementCase{{4, 1000}, {95, 0, 1, 192}}));

class BrandModelQuadrangleTest : public ::testing::Test {
 protected:
  // The blob the network gets for a frame whose plate sits exactly at the template.
  cv::Mat blobFor(const cv::Mat& frame, std::vector<VehicleCandidate>& candidates) {
    auto backend = support::scripted(net, 192, 192, 1, rows(), {0.95f, 0.03f, 0.02f});
    candidates = classifyBrandModelOnQuadrangle(frame, GpuImageBuffer(), net, kPlateInPlace);
    // A non-fatal check, because the fatal ASSERT macros can only be used in functions returning
    // void. The next line therefore has to handle an empty list itself.
    EXPECT_EQ(backend->blobs.size(), 1u);
    return backend->blobs.empty() ? cv::Mat() : backend->blobs.front();
  }

  // The frame as the network should see it: grey, scaled to 0..1, the plate painted 1/255.
  static cv::Mat expectedInput(const cv::Mat& grey) {
    cv::Mat expected;
    grey.convertTo(expected, CV_32F, 1.0 / 255.0);
    // The mask covers columns 77 to 114 and rows 143 to 150. Its value corresponds to grey level
    // 1, not 0, after the scaling by 1/255.
    expected(cv::Rect(77, 143, 38, 8)).setTo(1.0 / 255.0);
    return expected;
  }

  NetContainer<VehicleInfo> net;
};

TEST_F(BrandModelQuadrangleTest, GreyFrameIsCroppedAtTheTemplateAndMasked) {
  const cv::Mat frame = support::pattern(192, 192, 1);
  std::vector<VehicleCandidate> candidates;
  const cv::Mat blob = blobFor(frame, candidates);
  ASSERT_EQ(blob.size[1], 1);
  // One grey level is about 0.0039 after scaling, so this bound fails on a difference of a single
  // level in any pixel.
  EXPECT_LT(maxDifference(blobPlane(blob, 0), expectedInput(frame)), 1e-6);

  // Output 0 is row 1 of the list, never row 0.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].vehicle.brandModel(), "Lada Granta");
  EXPECT_FLOAT_EQ(candidates[0].score, 0.95f);
}

TEST_F(BrandModelQuadrangleTest, ColourFrameIsConvertedToGreyBeforeTheMask) {
  const cv::Mat frame = support::pattern(192, 192, 3);
  cv::Mat grey;
  // The expected input is made grey first and masked afterwards, so the mask value itself must not
  // pass through the colour weights.
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  std::vector<VehicleCandidate> candidates;
  const cv::Mat blob = blobFor(frame, candidates);
  ASSERT_EQ(blob.size[1], 1);
  EXPECT_LT(maxDifference(blobPlane(blob, 0), expectedInput(grey)), 1e-6);

  double low = 0, high = 0;
  cv::minMaxLoc(blobPlane(blob, 0), &low, &high);
  EXPECT_GE(low, 0.0);
  EXPECT_LE(high, 1.0);
}

TEST_F(BrandModelQuadrangleTest, PlateElsewhereIsWarpedOntoTheTemplate) {
  // A white plate of twice the template's size, moved: after the crop it fills the template.
  cv::Mat frame(400, 400, CV_8UC1, cv::Scalar(0));
  const std::vector<cv::Point2f> plate = {{200, 100}, {272, 100}, {272, 116}, {200, 116}};
  // The filled area is 73 x 17 pixels because the corner coordinates 272 and 116 are themselves
  // pixels of the plate.
  cv::rectangle(frame, cv::Rect(200, 100, 73, 17), cv::Scalar(255), cv::FILLED);
  std::vector<VehicleCandidate> candidates;
  auto backend = support::scripted(net, 192, 192, 1, rows(), {0.1f, 0.2f, 0.3f});
  candidates = classifyBrandModelOnQuadrangle(frame, GpuImageBuffer(), net, plate);
  ASSERT_EQ(backend->blobs.size(), 1u);
  const cv::Mat input = blobPlane(backend->blobs.front(), 0);
  EXPECT_FLOAT_EQ(input.at<float>(140, 96), 0.0f);           // above the plate
  // Arguments are row, then column. The white plate would give 1.0 at this place, so 1/255 shows
  // that the mask is applied after the warp.
  EXPECT_FLOAT_EQ(input.at<float>(147, 80), 1.0f / 255.0f);  // the mask over the plate
  EXPECT_FLOAT_EQ(input.at<float>(143, 110), 1.0f / 255.0f);
  // Column 76 maps back to x = 200 + (76 - 78) * 2 = 196, which is still black, and it lies just
  // outside the mask that begins at column 77.
  EXPECT_FLOAT_EQ(input.at<float>(146, 76), 0.0f);  // left of the plate and mask

  // Best score 0.3 is below 0.4: the no-answer row.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].vehicle.brand, "Unknown");
  EXPECT_EQ(candidates[0].score, 0.0f);
}

TEST(BrandModelRectTest, SmallRectangleIsLetterboxedUnscaled) {
  const cv::Mat frame = support::pattern(300, 200, 1);
  NetContainer<VehicleInfo> net;
  auto backend = support::scripted(net, 192, 192, 1, rows(), {0.6f, 0.35f, 0.05f});
  const cv::Rect rect(30, 40, 100, 50);
  const auto candidates = classifyBrandModelOnRect(frame, GpuImageBuffer(), net, rect);
  ASSERT_EQ(backend->blobs.size(), 1u);

  cv::Mat expected(192, 192, CV_32F, cv::Scalar(0));
  // The target is a view into expected with the right size and type already, so convertTo writes
  // into the large picture instead of allocating a new one. No plate mask is expected on this
  // path.
  frame(rect).convertTo(expected(cv::Rect(46, 71, 100, 50)), CV_32F, 1.0 / 255.0);
  EXPECT_LT(maxDifference(blobPlane(backend->blobs.front(), 0), expected), 1e-6);

  // The first two scores add up to 0.95, which ends the selection before the third.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].vehicle.brandModel(), "Lada Granta");
  EXPECT_EQ(candidates[1].vehicle.brandModel(), "Kia Rio");
}

TEST(BrandModelRectTest, LargeColourRectangleIsScaledAndConvertedToGrey) {
  // One flat colour makes the result independent of the interpolation used for scaling, so only
  // the grey conversion and the placement are tested. A 400 x 300 cut-out scales by 0.48 to 192 x
  // 144, leaving 24 black rows above and below.
  cv::Mat frame(400, 500, CV_8UC3, cv::Scalar(10, 100, 200));
  cv::Mat greyPixel;
  cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 100, 200)), greyPixel, cv::COLOR_BGR2GRAY);
  NetContainer<VehicleInfo> net;
  auto backend = support::scripted(net, 192, 192, 1, rows(), {0.5f, 0.3f, 0.15f});
  const auto candidates = classifyBrandModelOnRect(frame, GpuImageBuffer(), net, cv::Rect(50, 50, 400, 300));
  ASSERT_EQ(backend->blobs.size(), 1u);

  cv::Mat expected(192, 192, CV_32F, cv::Scalar(0));
  expected(cv::Rect(0, 24, 192, 144)).setTo(greyPixel.at<uchar>(0, 0) / 255.0);
  EXPECT_LT(maxDifference(blobPlane(backend->blobs.front(), 0), expected), 1e-6);
  EXPECT_EQ(candidates.size(), 3u);
}

TEST(BrandModelDeviceTest, DeviceFramesAreRefusedBeforeTheNetworkRuns) {
  NetContainer<VehicleInfo> net;
  auto backend = support::scripted(net, 192, 192, 1, rows(), {0.9f});
  // Serves merely as an address for the device buffer; both calls must throw before the network
  // receives a blob, and the first log line has level 0.
  int pixels = 0;
  const GpuImageBuffer device(10, 10, CV_8UC3, &pixels, 30);
  support::LogRecorder log;
  EXPECT_THROW(classifyBrandModelOnQuadrangle(cv::Mat(), device, net, kPlateInPlace), std::runtime_error);
  EXPECT_THROW(classifyBrandModelOnRect(cv::Mat(), device, net, cv::Rect(0, 0, 5, 5)), std::runtime_error);
  EXPECT_TRUE(backend->blobs.empty());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.front().first, 0);
}

}  // namespace
