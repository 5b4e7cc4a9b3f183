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

PlanarFrame::PlanarFrame(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment)
    : timestamp_(timestamp), width_(static_cast<uint32_t>(image.cols)), height_(static_cast<uint32_t>(image.rows)) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 1)) {
    throw std::invalid_argument("a frame must be a non-empty 8-bit BGR or grey image");
  }
  cv::Mat bgr;
  if (image.channels() == 1) {
    cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
  } else {
    bgr = image;
  }
  cv::Mat ycrcb;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::Mat channels[3];
  cv::split(ycrcb, channels);
  const cv::Size chroma((image.cols + 1) / 2, (image.rows + 1) / 2);
  cv::Mat cb;
  cv::Mat cr;
  cv::resize(channels[2], cb, chroma, 0, 0, cv::INTER_AREA);
  cv::resize(channels[1], cr, chroma, 0, 0, cv::INTER_AREA);
  Store(0, channels[0], rowAlignment);
  Store(1, cb, rowAlignment);
  Store(2, cr, rowAlignment);
}

void PlanarFrame::Store(int plane, const cv::Mat& image, uint32_t rowAlignment) {
  const uint32_t stride = AlignUp(static_cast<uint32_t>(image.cols), rowAlignment);
  strides_[plane] = stride;
  planes_[plane].assign(static_cast<size_t>(stride) * static_cast<size_t>(image.rows), 0);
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
