/*
 * Checks histogram equalisation of float planes from three sides: the kernel on small planes
 * worked out by hand, the kernel against cv::equalizeHist, and the table-building steps run on the
 * host. A value is scaled by 255 to a level. The level becomes the number of pixels up to it
 * divided by the number of all pixels, with the darkest level's count taken off both. A plane of
 * one level keeps that level.
 */
#include "image/equalize_elements.h"
#include "image/image_launchers.h"
#include "equalize_form.h"
#include "kernel_test_support.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <utility>
#include <vector>

namespace ZorvanNumbers {
namespace {

// planes is taken by value because the launcher writes its result over its input. The shape is
// given as planes, rows, columns.
std::vector<float> equalized(std::vector<float> planes, int n, int rows, int cols) {
  gpu::hist::launch_histogram256_lut_equlize(planes.data(), {n, rows, cols});
  return planes;
}

TEST(EqualizeKernel, HandCases) {
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
  };
  const float l10 = 10 / 255.f, l20 = 20 / 255.f, l30 = 30 / 255.f;
  // In the last case levels 10, 20 and 30 have 2 pixels each. Without the darkest 2 there are 4
  // left, so they give 0 / 4, 2 / 4 and 4 / 4. In the first, 0.5 is level 127.5, rounded to 128.
  const Case cases[] = {
      {std::vector<float>(6, 0.5f), std::vector<float>(6, 128 / 255.f)},  // one level stays
      {{0, 1, 0, 1, 1, 0}, {0, 1, 0, 1, 1, 0}},
      {{l10, l20, l30, l30, l20, l10}, {0, 0.5f, 1, 1, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    const auto out = equalized(c.in, 1, 2, 3);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << i;
  }
}

// Every plane of a batch, inverted ones too, like cv::equalizeHist / 255 (before its rounding);
// odd sizes that do not fill the 32 x 8 block.
TEST(EqualizeKernel, MatchesEqualizeHistPerPlane) {
  const int rows = 13, cols = 37, n = 3;
  std::vector<float> planes;
  std::vector<cv::Mat> expected;
  for (int z = 0; z < n; ++z) {
    cv::Mat image(rows, cols, CV_8UC1);
    cv::RNG(z + 1).fill(image, cv::RNG::NORMAL, 90 + 40 * z, 20);
    if (z == 2) image = 255 - image;
    cv::Mat values;
    image.convertTo(values, CV_32F, 1 / 255.0);
    planes.insert(planes.end(), values.begin<float>(), values.end<float>());
    cv::Mat equal;
    cv::equalizeHist(image, equal);
    expected.push_back(equal);
  }
  auto out = equalized(planes, n, rows, cols);
  for (int z = 0; z < n; ++z) {
    cv::Mat levels;
    planeOf(out, z, {cols, rows}).convertTo(levels, CV_8U, 255.0);
    // OpenCV rounds its table to whole levels while the kernel's result is rounded here, so one
    // level of difference is allowed.
    EXPECT_LE(cv::norm(levels, expected[z], cv::NORM_INF), 1.0) << z;
  }
}

// The table of one histogram, built phase by phase as the block's threads do: the darkest level by warp
// shuffles (found in any warp), the running sums by the scan of the padded copy.
TEST(EqualizeKernel, TableBuiltByTheBlocksPhasesFromTheHistogram) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> bins;       // level, count
    std::vector<std::pair<int, float>> entries;  // level, expected table entry
  };
  // With the darkest in the second warp, 9 pixels less the 5 of level 33 leave 4: 63 gives 1 / 4,
  // 64 gives 2 / 4 and 100 gives 4 / 4. A level without pixels keeps the sum below it, so 99 stays
  // at 0.5. For a single level and for the empty histogram the divisor would be 0, so their
  // results are set apart.
  const Case cases[] = {
      {"one level maps to itself, all else to 0", {{128, 6}}, {{0, 0.f}, {127, 0.f}, {128, 128 / 255.f}, {255, 0.f}}},
      {"only the brightest level", {{255, 4}}, {{254, 0.f}, {255, 1.f}}},
      {"two levels become 0 and 1", {{0, 3}, {255, 3}}, {{0, 0.f}, {100, 0.f}, {255, 1.f}}},
      {"three levels spread evenly",
       {{10, 2}, {20, 2}, {30, 2}},
       {{9, 0.f}, {10, 0.f}, {20, 0.5f}, {29, 0.5f}, {30, 1.f}, {255, 1.f}}},
      {"the darkest count is left out", {{5, 7}, {6, 1}, {200, 3}}, {{5, 0.f}, {6, 0.25f}, {199, 0.25f}, {200, 1.f}}},
      {"darkest in the second warp, sums across rows",
       {{33, 5}, {63, 1}, {64, 1}, {100, 2}},
       {{32, 0.f}, {33, 0.f}, {63, 0.25f}, {64, 0.5f}, {99, 0.5f}, {100, 1.f}}},
      {"darkest in the last warp", {{250, 2}, {251, 2}}, {{249, 0.f}, {250, 0.f}, {251, 1.f}, {255, 1.f}}},
      {"empty histogram", {}, {{0, 0.f}, {255, 0.f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> histogram(gpu::hist::kBins, 0);
    int size = 0;
    for (const auto& bin : c.bins) {
      histogram[static_cast<std::size_t>(bin.first)] = bin.second;
      size += bin.second;
    }
    const std::vector<int> before = histogram;
    // Expected entries lie from 0 to 1, so a listed entry that was not written shows as -1.
    std::vector<float> lut(gpu::hist::kBins, -1.f);
    buildEqualizeLut(histogram.data(), lut.data(), size);
    for (const auto& entry : c.entries)
      EXPECT_NEAR(lut[static_cast<std::size_t>(entry.first)], entry.second, 1e-6f) << entry.first;
    EXPECT_EQ(histogram, before);
  }
}

// The scan of a full histogram gives every running sum (bin m left out) in its own slot.
TEST(EqualizeKernel, ScanStepsGiveTheRunningSums) {
  namespace hist = gpu::hist;
  std::vector<int> histogram(hist::kBins);
  for (int t = 0; t < hist::kBins; ++t) histogram[static_cast<std::size_t>(t)] = (t * 7) % 5 + 1;
  const int darkest = 0;
  std::vector<int> scan(hist::kScanSlots, -1);
  for (int t = 0; t < hist::kBins; ++t)
    scan[static_cast<std::size_t>(hist::scanSlot(t))] = hist::scanInput(histogram.data(), t, darkest);
  // Stride 1 adds 128 pairs, stride 2 adds 64, down to one pair at stride 128. Each stride builds
  // on the sums of the one before, so the order is fixed.
  for (int stride = 1; stride < hist::kBins; stride *= 2)
    for (int t = 0; t < hist::kBins / (2 * stride); ++t) hist::upSweepStep(scan.data(), t, stride);
  // This slot holds the total by now. Putting 0 there makes the down sweep leave in each bin's
  // slot the sum of the bins before it, to which inclusiveSum adds the bin's own count.
  scan[static_cast<std::size_t>(hist::scanSlot(hist::kBins - 1))] = 0;
  for (int stride = hist::kBins / 2; stride > 0; stride /= 2)
    for (int t = 0; t < hist::kBins / (2 * stride); ++t) hist::downSweepStep(scan.data(), t, stride);
  int running = 0;
  for (int t = 0; t < hist::kBins; ++t) {
    // The counts start 1, 3, 5 and bin 0 is left out, so the sums start 0, 3, 8.
    running += t == darkest ? 0 : histogram[static_cast<std::size_t>(t)];
    ASSERT_EQ(hist::inclusiveSum(scan.data(), histogram.data(), t, darkest), running) << t;
  }
  // The spare counter of each row is never touched.
  for (int row = 0; row < hist::kWarps; ++row)
    EXPECT_EQ(scan[static_cast<std::size_t>(row * hist::kScanRowLength + hist::kWarpSize)], -1) << row;
}

// Like every kernel, the equalisation may reach only the memory of the device it is launched on.
TEST(EqualizeKernelDeathTest, PlanesOfAnotherDeviceEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  float* planes = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&planes), 6 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemset(planes, 0, 6 * sizeof(float)), cudaSuccess);
  // The same launch passes on device 0, so the death below comes from the change of device alone.
  gpu::hist::launch_histogram256_lut_equlize(planes, {1, 2, 3});
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_DEATH(gpu::hist::launch_histogram256_lut_equlize(planes, {1, 2, 3}),
               "histogram256_lut_equlize_kernel.* launched on device 1 reaches memory of device 0 through argument 0");
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaFree(planes), cudaSuccess);
}

TEST(EqualizeKernel, ValuesOutsideTheUnitRangeStayInTheTable) {
  // -0.5 and 1.5 are held at levels 0 and 255; unclamped they would index outside the table. Of 4
  // pixels the darkest 1 is left out, so 0.25 gives 2 / 3 and 1.5 gives 3 / 3.
  const auto out = equalized({-0.5f, 0.25f, 1.5f, 0.25f}, 1, 1, 4);
  const std::vector<float> expected = {0.f, 2 / 3.f, 1.f, 2 / 3.f};
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

}  // namespace
}  // namespace ZorvanNumbers
