#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/circular_buffer.hpp>

#include "api/frame.h"
#include "optrix/yuv_converter.h"
#include "zkt8/media_frame.h"

namespace LprZorvan {

// A converted frame image, on the device or in host memory.
class IFrameBuffer {
 public:
  virtual void Resize(std::int32_t width, std::int32_t height, std::int32_t channels) = 0;
  virtual ~IFrameBuffer() = default;

  static constexpr std::int32_t kNothing = 0;
  static constexpr std::int32_t kDeviceImage = 1;
  static constexpr std::int32_t kHostImage = 2;

  std::int32_t kind = kNothing;
  void* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::int32_t step = 0;
};

// A pitched 8-bit three-channel device image from NPP.
class GpuBuffer : public IFrameBuffer {
 public:
  GpuBuffer() = default;
  // Allocates the image when width or height is non-zero.
  GpuBuffer(std::int32_t width, std::int32_t height);
  GpuBuffer(const GpuBuffer&) = delete;
  GpuBuffer& operator=(const GpuBuffer&) = delete;
  ~GpuBuffer() override;
  void Resize(std::int32_t width, std::int32_t height, std::int32_t channels) override;

 private:
  void allocate(std::int32_t width, std::int32_t height);
};

// A host image in its own storage.
class CpuBuffer : public IFrameBuffer {
 public:
  CpuBuffer() = default;
  // Takes over `pixels`, rows packed without gaps.
  CpuBuffer(std::vector<std::uint8_t> pixels, std::int32_t width, std::int32_t height, std::int32_t channels);
  void Resize(std::int32_t width, std::int32_t height, std::int32_t channels) override;

  std::vector<std::uint8_t> storage;
};

// NV12 in device memory (luma at `luma`, chroma right behind it) into `target` as BGR.
// Throws std::runtime_error when there is no target or NPP fails.
void ConvertNv12ToBgr(std::int32_t width, std::int32_t height, std::int32_t pitch, const std::uint8_t* luma,
                      GpuBuffer* target);

// Planar chroma layout: 3 4:2:0, 2 4:2:2, 0 no usable chroma.
std::int32_t DetectPlanarFormat(const ZKT8::MFF::IPlanarBuffer& buffer);
// Chroma coordinates or size of a luma pair for a planar format.
void ChromaPlaneSize(std::pair<std::int32_t, std::int32_t>& value, std::int32_t format);
// The sampled chroma bytes all lie within 126..130 (a grey picture). `step` at least 1.
bool IsChromaNeutral(const ZKT8::MFF::IPlanarBuffer& buffer, std::uint32_t step);
// Planar format -> converter scheme.
const std::map<std::int32_t, std::int32_t>& ConverterSchemes();

// Converts planar host frames with the host utility library's converters.
class FrameConverterSet {
 public:
  // 0 BGR, 1 RGB, 2 grey; any other type has no converter.
  explicit FrameConverterSet(std::int32_t type);
  FrameConverterSet(const FrameConverterSet&) = delete;
  FrameConverterSet& operator=(const FrameConverterSet&) = delete;

  // Sizes `target` for the buffer; true when the size changed.
  bool ResizeTarget(const ZKT8::MFF::IPlanarBuffer& buffer, std::vector<std::uint8_t>& target);
  // Converts the whole frame into `target`; answers ResizeTarget's result.
  bool Convert(const ZKT8::MFF::IPlanarBuffer& buffer, std::vector<std::uint8_t>& target);
  bool ConvertToOwnTarget(const ZKT8::MFF::IPlanarBuffer& buffer);
  bool ResizeTargetForRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  bool ConvertRegion(const ZKT8::MFF::IPlanarBuffer& buffer, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Channels() const { return channels_; }
  std::int32_t RowStep() const { return rowStep_; }
  const std::vector<std::uint8_t>& OwnTarget() const { return ownTarget_; }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t channels_ = 0;
  std::int32_t rowStep_ = 0;
  std::vector<std::uint8_t> ownTarget_;
  std::unique_ptr<ZktCv::Utils::IYUV2TargetSchemeConverter> converter_;
};

// The converted images of recent frames, oldest first, with room for a fixed number of entries.
class RecentFrameBuffers {
 public:
  explicit RecentFrameBuffers(std::size_t capacity) : entries_(capacity) {}

  // Adds the newest entry; when full, the oldest goes.
  void Append(std::uint64_t label, std::unique_ptr<IFrameBuffer> image);
  // An image no entry holds any more, for the next frame to be converted into: the oldest entry when
  // full (it leaves the list), else one dropped earlier; null when there is none.
  std::unique_ptr<IFrameBuffer> TakeSpare();
  // The newest image with exactly this label, or null.
  const IFrameBuffer* Find(std::uint64_t label) const;
  // Drops every entry whose label is below `label`.
  void DropOlderThan(std::uint64_t label);

  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  std::uint64_t LabelAt(std::size_t index) const { return entries_[index].first; }

 private:
  boost::circular_buffer<std::pair<std::uint64_t, std::unique_ptr<IFrameBuffer>>> entries_;
  std::vector<std::unique_ptr<IFrameBuffer>> spares_;  // dropped images, at most the capacity
};

// A library frame over a converted image: BGR, on the device for device images.
ZorvanNumbers::Frame FrameOf(const IFrameBuffer& image, std::uint64_t label);

}  // namespace LprZorvan
