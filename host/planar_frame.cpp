#include "planar_frame.h"

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "contract_views.h"

namespace ZorvanHost {

namespace {

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

PlanarFrame::PlanarFrame(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment) {
  Refill(image, timestamp, rowAlignment);
}

void PlanarFrame::Refill(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 1)) {
    throw std::invalid_argument("a frame must be a non-empty 8-bit BGR or grey image");
  }
  timestamp_ = timestamp;
  width_ = static_cast<uint32_t>(image.cols);
  height_ = static_cast<uint32_t>(image.rows);
  releases_ = 0;
  const cv::Mat* bgr = &image;
  if (image.channels() == 1) {
    cv::cvtColor(image, bgr_, cv::COLOR_GRAY2BGR);
    bgr = &bgr_;
  }
  cv::cvtColor(*bgr, ycrcb_, cv::COLOR_BGR2YCrCb);
  cv::split(ycrcb_, channels_);
  const cv::Size chroma((image.cols + 1) / 2, (image.rows + 1) / 2);
  cv::resize(channels_[2], cb_, chroma, 0, 0, cv::INTER_AREA);
  cv::resize(channels_[1], cr_, chroma, 0, 0, cv::INTER_AREA);
  Store(0, channels_[0], rowAlignment);
  Store(1, cb_, rowAlignment);
  Store(2, cr_, rowAlignment);
}

void PlanarFrame::Store(int plane, const cv::Mat& image, uint32_t rowAlignment) {
  const uint32_t stride = AlignUp(static_cast<uint32_t>(image.cols), rowAlignment);
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(image.rows);
  // The padding is zero: written once while the layout stays, and the rows never touch it.
  if (stride != strides_[plane] || planes_[plane].size() != size) {
    planes_[plane].assign(size, 0);
    strides_[plane] = stride;
  }
  for (int row = 0; row < image.rows; ++row) {
    std::memcpy(planes_[plane].data() + static_cast<size_t>(row) * stride, image.ptr(row),
                static_cast<size_t>(image.cols));
  }
}

const void* PlanarFrame::QueryContract(const char* contractName) const {
  return const_cast<PlanarFrame*>(this)->QueryContract(contractName);
}

void* PlanarFrame::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::MFF::IMediaFrame, ZKT8::MFF::IPlanarBuffer>(this, contractName);
}

}  // namespace ZorvanHost
