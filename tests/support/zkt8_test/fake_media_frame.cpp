/*
 * Two factories build a frame that offers a single view, planar 4:2:0 or pitched NV12, and
 * QueryContract hands out a view only while its offer flag is set. Both views share the width and
 * height but read separate pixel storage.
 */
#include "zkt8_test/fake_media_frame.h"

#include <utility>

#include "zkt8/contract.h"

namespace Zkt8Test {

FakeMediaFrame FakeMediaFrame::Planar420(uint32_t width, uint32_t height, uint64_t timestamp, uint8_t luma,
                                         uint8_t chroma) {
  FakeMediaFrame frame(timestamp);
  // Rounded up so that an odd last column or row still has a chroma sample: a 5x3 image gets 3x2
  // chroma planes.
  const uint32_t chromaWidth = (width + 1) / 2;
  const uint32_t chromaHeight = (height + 1) / 2;
  frame.SetPlanar(width, height, std::vector<uint8_t>(size_t{width} * height, luma), width,
                  std::vector<uint8_t>(size_t{chromaWidth} * chromaHeight, chroma), chromaWidth,
                  std::vector<uint8_t>(size_t{chromaWidth} * chromaHeight, chroma), chromaWidth);
  frame.SetOffersPlanar(true);
  return frame;
}

FakeMediaFrame FakeMediaFrame::Composite(uint32_t width, uint32_t height, uint32_t pitch, uint64_t timestamp) {
  FakeMediaFrame frame(timestamp);
  frame.width_ = width;
  frame.height_ = height;
  frame.pitch_ = pitch;
  // NV12 holds the luma rows plus half as many chroma rows, and the extra pitch covers the half
  // row an odd height cuts off. Pitch 8 and height 3 give 36 + 8 = 44 bytes, where 3 luma and 2
  // chroma rows need 40.
  frame.nv12_.assign(size_t{pitch} * height * 3 / 2 + pitch, 0);
  frame.SetOffersComposite(true);
  return frame;
}

void FakeMediaFrame::SetPlanar(uint32_t width, uint32_t height, std::vector<uint8_t> plane0, uint32_t stride0,
                               std::vector<uint8_t> plane1, uint32_t stride1, std::vector<uint8_t> plane2,
                               uint32_t stride2) {
  width_ = width;
  height_ = height;
  plane0_ = std::move(plane0);
  plane1_ = std::move(plane1);
  plane2_ = std::move(plane2);
  stride0_ = stride0;
  stride1_ = stride1;
  stride2_ = stride2;
  // Read from the member, as the parameter has been moved from. A differing size set with
  // SetPlane1Size must come after this call, which overwrites it.
  plane1Size_ = static_cast<uint32_t>(plane1_.size());
}

const void* FakeMediaFrame::QueryContract(const char* contractName) const {
  return const_cast<FakeMediaFrame*>(this)->QueryContract(contractName);
}

void* FakeMediaFrame::QueryContract(const char* contractName) {
  ZKT8::MFF::IPlanarBuffer* planar = this;
  ZKT8::MFF::ICompositeBuffer2* composite = this;
  // The frame's identity is its first view.
  ZKT8::MFF::IMediaFrame* frame = planar;
  // The two base contracts are answered whatever the flags say, through the same planar base that
  // AsMediaFrame uses.
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    return static_cast<ZKT8::IContract*>(frame);
  }
  if (ZKT8::IsContractName<ZKT8::MFF::IMediaFrame>(contractName)) {
    return frame;
  }
  if (offersPlanar_ && ZKT8::IsContractName<ZKT8::MFF::IPlanarBuffer>(contractName)) {
    return planar;
  }
  if (offersComposite_ && ZKT8::IsContractName<ZKT8::MFF::ICompositeBuffer2>(contractName)) {
    return composite;
  }
  return nullptr;
}

}  // namespace Zkt8Test
