#pragma once
// A camera frame as the host hands it to a detector: planar YUV 4:2:0 in host memory (plane 0 luma, plane 1
// Cb, plane 2 Cr, chroma of half width and half height rounded up, full-range BT.601), rows padded to the
// row alignment, with the frame's time.

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "counted_release.h"
#include "zkt8/media_frame.h"

namespace ZorvanHost {

class PlanarFrame : public CountedRelease<ZKT8::MFF::IPlanarBuffer> {
 public:
  static constexpr uint32_t kRowAlignment = 32;

  // An empty frame, for a video source to fill with Prepare and the planes.
  PlanarFrame() = default;
  // image: 8-bit BGR (or grey, taken as colourless), not empty.
  PlanarFrame(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment = kRowAlignment);

  // Makes this frame the next one, of width x height (both positive) at the given time, in the memory of the
  // last once the receiver has released it; the release count starts again at 0. The caller then writes the
  // samples into the planes' rows; the row padding is zero and must stay so. Allocates nothing while the size
  // stays.
  void Prepare(uint32_t width, uint32_t height, uint64_t timestamp, uint32_t rowAlignment = kRowAlignment);

  // Makes this frame the next one, in the memory of the last, once the receiver has released it; the
  // release count starts again at 0. Allocates nothing while the size stays.
  void Refill(const cv::Mat& image, uint64_t timestamp, uint32_t rowAlignment = kRowAlignment);

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint64_t GetTimestamp() const override { return timestamp_; }

  uint8_t* GetPlane0() const override { return Data(planes_[0]); }
  uint8_t* GetPlane1() const override { return Data(planes_[1]); }
  uint8_t* GetPlane2() const override { return Data(planes_[2]); }
  uint32_t GetPlane1Size() const override { return static_cast<uint32_t>(planes_[1].size()); }
  uint32_t GetStride0() const override { return strides_[0]; }
  uint32_t GetStride1() const override { return strides_[1]; }
  uint32_t GetStride2() const override { return strides_[2]; }
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }

  // The chroma planes' size: half the frame's, rounded up.
  uint32_t ChromaWidth() const { return (width_ + 1) / 2; }
  uint32_t ChromaHeight() const { return (height_ + 1) / 2; }

 private:
  static uint8_t* Data(const std::vector<uint8_t>& plane) { return const_cast<uint8_t*>(plane.data()); }
  // Sizes plane i for rows of `width` bytes padded to the alignment.
  void Layout(int plane, uint32_t width, uint32_t height, uint32_t rowAlignment);
  // Plane i over its rows.
  cv::Mat PlaneImage(int plane, uint32_t width, uint32_t height);

  uint64_t timestamp_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> planes_[3];
  // Work images, kept so that a refill allocates nothing while the size stays.
  cv::Mat bgr_;
  cv::Mat ycrcb_;
  cv::Mat halfYcrcb_;
  uint32_t strides_[3] = {0, 0, 0};
  uint32_t widths_[3] = {0, 0, 0};  // row widths the padding was cleared for
};

}  // namespace ZorvanHost
