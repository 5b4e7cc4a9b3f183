/*
 * Holds a picture as three separately padded planes and can fill them from an OpenCV image.
 * Prepare sets the size and lays out the planes; Refill calls it first, then converts the image
 * and writes the samples through Mat headers over the plane memory. Both reuse that memory, so
 * plane pointers and samples from the last picture must no longer be in use.
 */
#include "planar_frame.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "contract_views.h"

namespace ZorvanHost {

namespace {

// 33 aligned to 32 gives 64, and 32 stays 32. An alignment of 0 or 1 means no padding, which also
// avoids a division by zero.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

PlanarFrame::PlanarFrame(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment) {
  Refill(image, timestamp, rowAlignment);
}

void PlanarFrame::Prepare(uint32_t width, uint32_t height, uint64_t timestamp, uint32_t rowAlignment) {
  if (width == 0 || height == 0) {
    throw std::invalid_argument("a frame must have a positive width and height");
  }
  timestamp_ = timestamp;
  width_ = width;
  height_ = height;
  ResetReleases();
  Layout(0, width, height, rowAlignment);
  // The chroma size is computed from width_ and height_, so these must be set before this line.
  Layout(1, ChromaWidth(), ChromaHeight(), rowAlignment);
  Layout(2, ChromaWidth(), ChromaHeight(), rowAlignment);
}

void PlanarFrame::Refill(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 1)) {
    throw std::invalid_argument("a frame must be a non-empty 8-bit BGR or grey image");
  }
  const auto width = static_cast<uint32_t>(image.cols);
  const auto height = static_cast<uint32_t>(image.rows);
  Prepare(width, height, timestamp, rowAlignment);
  const cv::Mat* bgr = &image;
  if (image.channels() == 1) {
    cv::cvtColor(image, bgr_, cv::COLOR_GRAY2BGR);
    bgr = &bgr_;
  }
  cv::cvtColor(*bgr, ycrcb_, cv::COLOR_BGR2YCrCb);
  const uint32_t chromaWidth = ChromaWidth();
  const uint32_t chromaHeight = ChromaHeight();
  // Area averaging works channel by channel: the three channels at once give each chroma plane exactly.
  cv::resize(ycrcb_, halfYcrcb_, cv::Size(static_cast<int>(chromaWidth), static_cast<int>(chromaHeight)), 0, 0,
             cv::INTER_AREA);
  cv::Mat luma = PlaneImage(0, width, height);
  cv::Mat cb = PlaneImage(1, chromaWidth, chromaHeight);
  cv::Mat cr = PlaneImage(2, chromaWidth, chromaHeight);
  const int lumaFrom[] = {0, 0};
  // OpenCV orders the channels Y, Cr, Cb, while the planes are Cb, then Cr. The pairs therefore
  // send channel 2 to the first plane and channel 1 to the second.
  const int chromaFrom[] = {2, 0, 1, 1};
  cv::mixChannels(&ycrcb_, 1, &luma, 1, lumaFrom, 1);
  cv::Mat chromaPlanes[] = {cb, cr};
  cv::mixChannels(&halfYcrcb_, 1, chromaPlanes, 2, chromaFrom, 2);
}

void PlanarFrame::Layout(int plane, uint32_t width, uint32_t height, uint32_t rowAlignment) {
  const uint32_t stride = AlignUp(width, rowAlignment);
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // The padding is zero: written when the layout or the row width changes, and the rows never touch it.
  if (stride != strides_[plane] || width != widths_[plane] || planes_[plane].size() != size) {
    // The row width counts too: going from 50 to 40 at alignment 32 keeps the stride at 64 and the
    // size the same, but bytes 40 to 49 of each row would still hold old samples.
    planes_[plane].assign(size, 0);
    strides_[plane] = stride;
    widths_[plane] = width;
  }
}

// The Mat borrows the plane's memory and must not outlive the next change of layout.
cv::Mat PlanarFrame::PlaneImage(int plane, uint32_t width, uint32_t height) {
  return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC1, planes_[plane].data(), strides_[plane]);
}

const void* PlanarFrame::QueryContract(const char* contractName) const {
  return const_cast<PlanarFrame*>(this)->QueryContract(contractName);
}

void* PlanarFrame::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::MFF::IMediaFrame, ZKT8::MFF::IPlanarBuffer>(this, contractName);
}

}  // namespace ZorvanHost
