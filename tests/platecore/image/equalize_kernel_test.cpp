#include "image/equalize_elements.h"
#include "image/image_launchers.h"
#include "kernel_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <utility>
#include <vector>

namespace ZorvanNumbers {
namespace {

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
    EXPECT_LE(cv::norm(levels, expected[z], cv::NORM_INF), 1.0) << z;
  }
}

// The table of one histogram, built bin by bin as the kernel's threads do.
TEST(EqualizeKernel, TableBuiltPerBinFromTheHistogram) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> bins;       // level, count
    std::vector<std::pair<int, float>> entries;  // level, expected table entry
  };
  const Case cases[] = {
      {"one level maps to itself, all else to 0", {{128, 6}}, {{0, 0.f}, {127, 0.f}, {128, 128 / 255.f}, {255, 0.f}}},
      {"two levels become 0 and 1", {{0, 3}, {255, 3}}, {{0, 0.f}, {100, 0.f}, {255, 1.f}}},
      {"three levels spread evenly",
       {{10, 2}, {20, 2}, {30, 2}},
       {{9, 0.f}, {10, 0.f}, {20, 0.5f}, {29, 0.5f}, {30, 1.f}, {255, 1.f}}},
      {"the darkest count is left out", {{5, 7}, {6, 1}, {200, 3}}, {{5, 0.f}, {6, 0.25f}, {199, 0.25f}, {200, 1.f}}},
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
    std::vector<float> lut(gpu::hist::kBins, -1.f);
    // Last bin first: no entry may depend on the order in which the bins are built.
    for (int t = gpu::hist::kBins - 1; t >= 0; --t)
      gpu::hist::buildLutKernelFloat(histogram.data(), lut.data(), size, t);
    for (const auto& entry : c.entries)
      EXPECT_NEAR(lut[static_cast<std::size_t>(entry.first)], entry.second, 1e-6f) << entry.first;
    EXPECT_EQ(histogram, before);
  }
}

TEST(EqualizeKernel, ValuesOutsideTheUnitRangeStayInTheTable) {
  const auto out = equalized({-0.5f, 0.25f, 1.5f, 0.25f}, 1, 1, 4);
  const std::vector<float> expected = {0.f, 2 / 3.f, 1.f, 2 / 3.f};
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

}  // namespace
}  // namespace ZorvanNumbers
