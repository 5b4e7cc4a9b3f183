/*
 * Straightens a quadrangle out of an image, measures and draws brightness profiles, and
 * fingerprints images by sampling their pixels. projectionProfile yields a row of floats scaled to
 * at most 1, which profileImage can draw as bars. The functions share no state and leave their
 * input images unchanged.
 */
#include "api/image_utils.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

cv::Mat rectifyQuad(const cv::Mat& image, const std::vector<cv::Point2f>& quad, const cv::Size& size, bool linear) {
  const float w = static_cast<float>(size.width);
  const float h = static_cast<float>(size.height);
  // Corners in the same order as `quad`, which must hold exactly four points. They lie at w and h,
  // not w - 1 and h - 1, so the far edges map just past the last column and row.
  const std::vector<cv::Point2f> target = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
  const cv::Mat transform = cv::getPerspectiveTransform(quad, target, cv::DECOMP_LU);
  cv::Mat out;
  cv::warpPerspective(image, out, transform, size, linear ? cv::INTER_LINEAR : cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                      cv::Scalar(0));
  return out;
}

cv::Mat projectionProfile(const cv::Mat& image, bool byColumns) {
  const int n = byColumns ? image.cols : image.rows;
  cv::Mat profile(1, n, CV_32F, cv::Scalar(0));
  const int channels = image.channels();
  float* out = profile.ptr<float>(0);
  for (int r = 0; r < image.rows; ++r) {
    const std::uint8_t* row = image.ptr<std::uint8_t>(r);
    for (int c = 0; c < image.cols; ++c) {
      out[byColumns ? c : r] += static_cast<float>(row[c * channels]);
    }
  }
  float largest = 0.0f;
  for (int i = 0; i < n; ++i) largest = std::max(largest, out[i]);
  if (largest > 0.0f) {
    for (int i = 0; i < n; ++i) out[i] /= largest;
  }
  return profile;
}

cv::Mat profileImage(const cv::Mat& profile, bool vertical, int length, std::uint8_t value) {
  const int n = static_cast<int>(profile.total());
  const int len = std::max(length, 0);
  cv::Mat image = vertical ? cv::Mat(len, n, CV_8U, cv::Scalar(0)) : cv::Mat(n, len, CV_8U, cv::Scalar(0));
  for (int i = 0; i < n; ++i) {
    // lrint follows the current rounding mode, which is round-half-to-even by default.
    const long bar = std::lrint(static_cast<double>(len) * static_cast<double>(profile.at<float>(i)));
    // With len 5, a value of 0.5 gives 2.5 and so 2 pixels; with len 7 it gives 3.5 and so 4. The
    // clamp keeps values below 0 or above 1 inside the image.
    const int count = static_cast<int>(std::clamp<long>(bar, 0, len));
    for (int k = 0; k < count; ++k) {
      if (vertical) {
        image.at<std::uint8_t>(k, i) = value;
      } else {
        image.at<std::uint8_t>(i, k) = value;
      }
    }
  }
  return image;
}

std::uint64_t imageHash(const cv::Mat& image) {
  std::string bytes = "0";
  const std::size_t total = image.total();
  std::size_t step = total / 1000;
  // Below 1000 pixels the division gives 0, which would hold the loop on pixel 0 forever. A 640 x
  // 480 image gets step 307 and 1001 samples.
  if (step < 2) step = 1;
  const int channels = image.channels();
  if ((channels == 1 || channels == 3) && image.depth() == CV_8U) {
    for (std::size_t i = 0; i < total; i += step) {
      // Splitting the flat index into row and column lets ptr() account for any padding between
      // rows.
      const int r = static_cast<int>(i / static_cast<std::size_t>(image.cols));
      const int c = static_cast<int>(i % static_cast<std::size_t>(image.cols));
      const std::uint8_t* px = image.ptr<std::uint8_t>(r) + c * channels;
      if (channels == 1) {
        bytes.push_back(static_cast<char>(px[0]));
      } else {
        bytes.push_back(static_cast<char>((px[0] + px[1] + px[2]) % 256));
      }
    }
  }
  std::uint64_t hash = 14695981039346656037ull;
  // Reading the bytes as unsigned keeps values of 128 and above from sign-extending into the upper
  // hash bits.
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace ZorvanNumbers
