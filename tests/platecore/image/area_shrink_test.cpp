/*
 * Compares shrinkArea with cv::resize in INTER_AREA mode, byte for byte. Seeded noise goes through
 * both and the largest difference has to be 0, so one pixel rounded differently fails. Fixed sizes
 * cover chosen ratios, a seeded loop covers small random ones, and separate tests cover a view and
 * a colour image.
 */
#include "image/area_shrink.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

cv::Mat noise(cv::Size size, int seed) {
  cv::Mat image(size, CV_8UC1);
  cv::RNG(static_cast<std::uint64_t>(seed)).fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

void expectSameAsOpenCv(const cv::Mat& image, cv::Size size) {
  cv::Mat expected;
  cv::resize(image, expected, size, 0, 0, cv::INTER_AREA);
  cv::Mat shrunk;
  shrinkArea(image, size, shrunk);
  // A failed ASSERT leaves just this helper, before cv::norm is given matrices of different sizes;
  // the caller goes on with its next size.
  ASSERT_EQ(shrunk.size(), size);
  ASSERT_EQ(shrunk.type(), CV_8UC1);
  EXPECT_EQ(cv::norm(shrunk, expected, cv::NORM_INF), 0.0) << image.size() << " to " << size;
}

TEST(ShrinkArea, SameBytesAsOpenCvAreaResize) {
  const cv::Mat still = noise(cv::Size(1280, 720), 1);
  // Shrinking still variants, uneven ratios, a ratio whole on one side only, one row or column out,
  // and what goes to OpenCV itself: whole ratios, the same size, growing on a side.
  const cv::Size sizes[] = {{1274, 717}, {1121, 630}, {752, 423},  {399, 224},  {456, 256},
                            {1279, 719}, {640, 361},  {1, 720},    {1280, 1},   {1, 1},
                            {640, 360},  {320, 180},  {1280, 720}, {1400, 700}, {1300, 800}};
  for (const cv::Size& size : sizes) expectSameAsOpenCv(still, size);

  cv::RNG rng(7);
  for (int i = 0; i < 40; ++i) {
    const cv::Size from(rng.uniform(1, 200), rng.uniform(1, 200));
    // The upper bound of uniform is excluded, so the + 1 lets a side keep its full length.
    const cv::Size to(rng.uniform(1, from.width + 1), rng.uniform(1, from.height + 1));
    expectSameAsOpenCv(noise(from, i), to);
  }
}

TEST(ShrinkArea, ReadsAViewOfALargerImage) {
  const cv::Mat whole = noise(cv::Size(640, 480), 2);
  // The view's rows are 301 pixels long but 640 bytes apart, so reading them as packed data would
  // pick up wrong pixels.
  const cv::Mat view = whole(cv::Rect(13, 7, 301, 203));
  expectSameAsOpenCv(view, cv::Size(177, 119));
}

TEST(ShrinkArea, OtherImagesGoToOpenCv) {
  cv::Mat colour(90, 120, CV_8UC3);
  cv::randu(colour, 0, 256);
  cv::Mat expected;
  cv::resize(colour, expected, cv::Size(70, 50), 0, 0, cv::INTER_AREA);
  cv::Mat shrunk;
  shrinkArea(colour, cv::Size(70, 50), shrunk);
  EXPECT_EQ(cv::norm(shrunk, expected, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace ZorvanNumbers
