#pragma once
// A host camera frame offering a planar view, a composite (NV12) view, both or neither. The composite view's
// "device memory" is host memory here. Counts its releases.

#include <cstdint>
#include <vector>

#include "zkt8/media_frame.h"

namespace Zkt8Test {

class FakeMediaFrame : public ZKT8::MFF::IPlanarBuffer, public ZKT8::MFF::ICompositeBuffer2 {
 public:
  // A frame with no views and no image.
  explicit FakeMediaFrame(uint64_t timestamp = 0) : timestamp_(timestamp) {}

  // Planar 4:2:0 (chroma planes of half width and half height), each plane filled with one value.
  static FakeMediaFrame Planar420(uint32_t width, uint32_t height, uint64_t timestamp, uint8_t luma = 0,
                                  uint8_t chroma = 128);
  // NV12 with the given pitch (at least the width).
  static FakeMediaFrame Composite(uint32_t width, uint32_t height, uint32_t pitch, uint64_t timestamp);

  void SetOffersPlanar(bool offers) { offersPlanar_ = offers; }
  void SetOffersComposite(bool offers) { offersComposite_ = offers; }
  void SetTimestamp(uint64_t timestamp) { timestamp_ = timestamp; }
  // Planar layout: planes, strides and the reported plane-1 size.
  void SetPlanar(uint32_t width, uint32_t height, std::vector<uint8_t> plane0, uint32_t stride0,
                 std::vector<uint8_t> plane1, uint32_t stride1, std::vector<uint8_t> plane2, uint32_t stride2);
  void SetPlane1Size(uint32_t size) { plane1Size_ = size; }
  void SetSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
  }

  int ReleaseCount() const { return releaseCount_; }
  // The frame as the host hands it to a media receiver.
  ZKT8::MFF::IMediaFrame* AsMediaFrame() { return static_cast<ZKT8::MFF::IPlanarBuffer*>(this); }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint64_t GetTimestamp() const override { return timestamp_; }
  void Release() override { ++releaseCount_; }

  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }

  uint8_t* GetPlane0() const override { return Data(plane0_); }
  uint8_t* GetPlane1() const override { return Data(plane1_); }
  uint8_t* GetPlane2() const override { return Data(plane2_); }
  uint32_t GetPlane1Size() const override { return plane1Size_; }
  uint32_t GetStride0() const override { return stride0_; }
  uint32_t GetStride1() const override { return stride1_; }
  uint32_t GetStride2() const override { return stride2_; }

  uint8_t* GetData() const override { return Data(nv12_); }
  uint32_t GetPitch() const override { return pitch_; }

 private:
  static uint8_t* Data(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data());
  }

  uint64_t timestamp_;
  bool offersPlanar_ = false;
  bool offersComposite_ = false;
  int releaseCount_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> plane0_, plane1_, plane2_;
  uint32_t stride0_ = 0, stride1_ = 0, stride2_ = 0;
  uint32_t plane1Size_ = 0;
  std::vector<uint8_t> nv12_;
  uint32_t pitch_ = 0;
};

}  // namespace Zkt8Test
