/*
 * Reduces each frame to a small grid of bytes and compares it with the grid of the call before.
 * Two buffers of fixed size trade places on every call, so comparing allocates nothing. Changes
 * that miss the sampled points go unnoticed.
 */
#include "plates/frame_comparator.h"

#include "api/global_logger.h"

namespace ZorvanNumbers {

FrameComparator::FrameComparator()
    : previousSample_(kGridSize * kGridSize, 0), currentSample_(kGridSize * kGridSize, 0) {}

void FrameComparator::sample(const cv::Mat& frame) {
  const int channels = frame.channels();
  if (channels != 1 && channels != 3) logAndThrow("Unexpected color in FrameComparator");
  const float rowStep = static_cast<float>(frame.rows) / kGridSize;
  const float colStep = static_cast<float>(frame.cols) / kGridSize;
  for (int j = 0; j < kGridSize; ++j) {
    const int y = static_cast<int>(static_cast<float>(j) * rowStep);
    const std::uint8_t* row = frame.ptr<std::uint8_t>(y);
    for (int k = 0; k < kGridSize; ++k) {
      const int x = static_cast<int>(static_cast<float>(k) * colStep);
      std::uint8_t value;
      if (channels == 1) {
        value = row[x];
      } else {
        const std::uint8_t* pixel = row + 3 * x;
        // The sum wraps: 200 + 100 + 50 = 350 is stored as 94.
        value = static_cast<std::uint8_t>(pixel[0] + pixel[1] + pixel[2]);
      }
      currentSample_[kGridSize * static_cast<std::size_t>(j) + static_cast<std::size_t>(k)] = value;
    }
  }
}

bool FrameComparator::isSameAsPrevious(const cv::Mat& frame) {
  sample(frame);
  // After the swap the new sample is the previous one for the next call, and currentSample_ holds
  // the older sample to compare with.
  previousSample_.swap(currentSample_);
  return previousSample_ == currentSample_;
}

}  // namespace ZorvanNumbers
