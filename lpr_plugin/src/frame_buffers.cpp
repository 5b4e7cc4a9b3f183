/*
 * Holds frame images in device or host memory, fills them from YUV frames, and keeps recent ones
 * by label so that their memory can be used again. Device frames go through NPP into a pitched
 * GpuBuffer. Planar host frames are classified by their chroma rows; that format picks the
 * converter scheme, and FrameConverterSet sizes the target before converting. Whole-frame and
 * region conversions share one remembered size and row step, so each call replaces what the
 * accessors report. RecentFrameBuffers owns its images and hands old ones back through TakeSpare,
 * which has to come before Append to save the oldest image.
 */
#include "frame_buffers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "npp.h"

namespace LprZorvan {

// --- device and host images ---

GpuBuffer::GpuBuffer(std::int32_t width, std::int32_t height) {
  if (width != 0 || height != 0) allocate(width, height);
}

GpuBuffer::~GpuBuffer() { nppiFree(data); }

// Overwrites `data` without freeing it, so an image already held must be released first, as Resize
// does. NPP chooses the pitch, which may exceed width * 3; rows must be addressed through `step`.
void GpuBuffer::allocate(std::int32_t newWidth, std::int32_t newHeight) {
  int pitch = 0;
  data = nppiMalloc_8u_C3(newWidth, newHeight, &pitch);
  kind = kDeviceImage;
  width = newWidth;
  height = newHeight;
  channels = 3;
  step = pitch;
}

void GpuBuffer::Resize(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newChannels) {
  if (newChannels != 3) throw std::runtime_error("Only GPU buffers with 3 channels are supported yet.");
  // The same size keeps the memory and its pitch, which makes a recycled image cheap. With another
  // size the old pixels are lost, not copied.
  if (newWidth == width && newHeight == height) return;
  nppiFree(data);
  data = nullptr;
  allocate(newWidth, newHeight);
}

CpuBuffer::CpuBuffer(std::vector<std::uint8_t> pixels, std::int32_t newWidth, std::int32_t newHeight,
                     std::int32_t newChannels)
    : storage(std::move(pixels)) {
  kind = kHostImage;
  data = storage.data();
  width = newWidth;
  height = newHeight;
  channels = newChannels;
  // The row step is derived from the bytes given: 921600 bytes for 480 rows make 1920, which is
  // 640 pixels of 3 channels. Zero height would divide by zero, so it gets step 0.
  step = newHeight > 0 ? static_cast<std::int32_t>(storage.size() / static_cast<std::size_t>(newHeight)) : 0;
}

void CpuBuffer::Resize(std::int32_t newWidth, std::int32_t newHeight, std::int32_t newChannels) {
  storage.resize(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) *
                 static_cast<std::size_t>(newChannels));
  // Growing the vector may move its bytes, so the pointer is read again after each resize. A
  // resize to the size it already has leaves the pixels as they are.
  data = storage.data();
  kind = kHostImage;
  step = newWidth * newChannels;
  width = newWidth;
  height = newHeight;
  channels = newChannels;
}

void ConvertNv12ToBgr(std::int32_t width, std::int32_t height, std::int32_t pitch, const std::uint8_t* luma,
                      GpuBuffer* target) {
  // NV12 keeps its interleaved chroma behind `height` full rows of luma: pitch 2048 and height
  // 1080 put it 2211840 bytes in. The product is formed in ptrdiff_t so that large frames do not
  // overflow 32 bits. The target must already have room for width x height.
  const Npp8u* planes[2] = {luma, luma + static_cast<std::ptrdiff_t>(pitch) * height};
  if (target == nullptr) throw std::runtime_error("failed to convert frame, gpuBuffer is not available");
  const NppStatus status =
      nppiNV12ToBGR_8u_P2C3R(planes, pitch, static_cast<Npp8u*>(target->data), target->step, NppiSize{width, height});
  if (status != NPP_SUCCESS)
    throw std::runtime_error(fmt::format("failed to convert frame, return code: {}", static_cast<int>(status)));
}

// --- planar formats ---

std::int32_t DetectPlanarFormat(const ZKT8::MFF::IPlanarBuffer& buffer) {
  // A plane 1 without a stride cannot be measured: no usable chroma.
  if (buffer.GetPlane1Size() == 0 || buffer.GetPlane1() == nullptr || buffer.GetStride1() == 0) return 0;
  // Height over chroma rows tells the subsampling, with slack for padded planes: 1080 over 544
  // rows is 1.99, hence 3. A ratio of exactly 1.5 matches neither test. A plane shorter than one
  // stride gives 0 rows, and the resulting infinity or NaN also ends in 0.
  const std::uint32_t rows = buffer.GetPlane1Size() / buffer.GetStride1();
  const double ratio = static_cast<double>(buffer.GetHeight()) / static_cast<double>(rows);
  if (std::fabs(ratio - 1.0) < 0.5) return 2;
  if (std::fabs(ratio - 2.0) < 0.5) return 3;
  return 0;
}

// Halving rounds down, so luma position (101, 51) maps to chroma (50, 25) in format 3 and to (50,
// 51) in format 2. Format 1 leaves the pair unchanged.
void ChromaPlaneSize(std::pair<std::int32_t, std::int32_t>& value, std::int32_t format) {
  if (format == 3) {
    value.first /= 2;
    value.second /= 2;
  } else if (format == 2) {
    value.first /= 2;
  } else if (format == 0) {
    value = {0, 0};
  }
}

bool IsChromaNeutral(const ZKT8::MFF::IPlanarBuffer& buffer, std::uint32_t step) {
  const std::int32_t format = DetectPlanarFormat(buffer);
  // A frame without usable chroma counts as grey. Returning here also keeps a zero stride 1 out of
  // the division below.
  if (format == 0) return true;
  // A step of 0 would keep both loops from advancing.
  if (step == 0) step = 1;
  const std::uint32_t rows = buffer.GetPlane1Size() / buffer.GetStride1();
  const std::uint32_t columns = format == 1 ? buffer.GetWidth() : buffer.GetWidth() >> 1;
  const std::uint8_t* u = buffer.GetPlane1();
  const std::uint8_t* v = buffer.GetPlane2();
  // Both chroma planes hold plane 1's byte size: samples beyond it are not read.
  const std::size_t planeSize = buffer.GetPlane1Size();
  // 128 stands for no colour in 8-bit chroma; two levels either way are allowed for noise. The
  // first sample outside that band settles the answer.
  auto neutral = [](std::uint8_t byte) { return byte >= 126 && byte <= 130; };
  for (std::uint32_t r = 0; r < rows; r += step) {
    for (std::uint32_t c = 0; c < columns; c += step) {
      const std::size_t uIndex = std::size_t(r) * buffer.GetStride1() + c;
      const std::size_t vIndex = std::size_t(r) * buffer.GetStride2() + c;
      if (uIndex < planeSize && !neutral(u[uIndex])) return false;
      if (v != nullptr && vIndex < planeSize && !neutral(v[vIndex])) return false;
    }
  }
  return true;
}

const std::map<std::int32_t, std::int32_t>& ConverterSchemes() {
  static const std::map<std::int32_t, std::int32_t> schemes{{3, 0}, {2, 2}, {1, 3}, {0, 4}};
  return schemes;
}

namespace {

// An unknown format throws instead of reaching the converter with a made-up scheme.
std::int32_t schemeOf(std::int32_t format) {
  const auto& schemes = ConverterSchemes();
  const auto found = schemes.find(format);
  if (found == schemes.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

}  // namespace

// --- planar conversion ---

FrameConverterSet::FrameConverterSet(std::int32_t type) {
  switch (type) {
    case 0:
      channels_ = 3;
      converter_.reset(ZktCv::Utils::CreateYUV2BGRConverter());
      break;
    case 1:
      channels_ = 3;
      converter_.reset(ZktCv::Utils::CreateYUV2RGBConverter());
      break;
    case 2:
      channels_ = 1;
      converter_.reset(ZktCv::Utils::CreateYUV2GrayConverter());
      break;
    default:
      // Without a converter the channel count stays 0, so targets are sized to no bytes and the
      // conversions do nothing.
      break;
  }
}

bool FrameConverterSet::ResizeTarget(const ZKT8::MFF::IPlanarBuffer& buffer, std::vector<std::uint8_t>& target) {
  // Sizes, row step and strides go to the converter as 32-bit ints.
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
  const std::uint64_t packedRow = std::uint64_t{buffer.GetWidth()} * static_cast<std::uint64_t>(channels_);
  // Checked in 64 bits before the narrowing casts and before a member changes, so a rejected frame
  // leaves the remembered size and the target alone. Stride 1 is not tested because it is not
  // passed to the converter.
  if (buffer.GetWidth() > kLargest || buffer.GetHeight() > kLargest || packedRow > kLargest ||
      buffer.GetStride0() > kLargest || buffer.GetStride2() > kLargest)
    throw std::out_of_range(fmt::format("planar frame {}x{} with strides {} and {} is too large to convert",
                                        buffer.GetWidth(), buffer.GetHeight(), buffer.GetStride0(),
                                        buffer.GetStride2()));
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  // Compares with the last call, whichever target or region it served, so switching between whole
  // frames and regions reports a change. The target is resized in either case: 1920x1080 with 3
  // channels gives row step 5760 and 6220800 bytes.
  const bool changed = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  rowStep_ = width * channels_;
  target.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(rowStep_));
  return changed;
}

bool FrameConverterSet::Convert(const ZKT8::MFF::IPlanarBuffer& buffer, std::vector<std::uint8_t>& target) {
  const std::int32_t format = DetectPlanarFormat(buffer);
  const std::int32_t scheme = schemeOf(format);
  // The format is told from plane 1's rows with some slack; the converter reads every chroma row of the
  // format at the plane 2 stride, which plane 1 (and plane 2, of the same size) must hold.
  const std::uint64_t width = buffer.GetWidth();
  const std::uint64_t height = buffer.GetHeight();
  // Zero height is kept out because chromaRows - 1 would wrap around in unsigned arithmetic.
  if (format != 0 && width > 0 && height > 0) {
    const std::uint64_t chromaWidth = format == 1 ? width : (width + 1) / 2;
    const std::uint64_t chromaRows = format == 3 ? (height + 1) / 2 : height;
    // The last row needs its samples but not a full stride. A 1920x1080 4:2:0 frame at stride 960
    // needs 539 * 960 + 960 = 518400 bytes. A plane of 450 such rows still passes as format 3
    // (ratio 2.4) but holds 432000 bytes, so it is refused here.
    const std::uint64_t needed = (chromaRows - 1) * buffer.GetStride2() + chromaWidth;
    if (buffer.GetPlane2() == nullptr || needed > buffer.GetPlane1Size())
      throw std::out_of_range(fmt::format("chroma planes of {} bytes cannot hold {} rows of {} at stride {}",
                                          buffer.GetPlane1Size(), chromaRows, chromaWidth, buffer.GetStride2()));
  }
  const bool changed = ResizeTarget(buffer, target);
  if (converter_ && !target.empty())
    converter_->Convert(width_, height_, buffer.GetPlane0(), static_cast<std::int32_t>(buffer.GetStride0()),
                        buffer.GetPlane1(), buffer.GetPlane2(), static_cast<std::int32_t>(buffer.GetStride2()), scheme,
                        target.data(), rowStep_);
  return changed;
}

// The result is read through OwnTarget and lasts until the next conversion into it, region
// conversions included.
bool FrameConverterSet::ConvertToOwnTarget(const ZKT8::MFF::IPlanarBuffer& buffer) {
  return Convert(buffer, ownTarget_);
}

// The position does not affect the target, which holds just the region with packed rows. Sizes are
// not checked here; ConvertRegion does that first.
bool FrameConverterSet::ResizeTargetForRegion(std::int32_t, std::int32_t, std::int32_t width, std::int32_t height) {
  const bool changed = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  rowStep_ = width * channels_;
  ownTarget_.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(rowStep_));
  return changed;
}

bool FrameConverterSet::ConvertRegion(const ZKT8::MFF::IPlanarBuffer& buffer, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height) {
  // The offsets below address the planes directly: a rectangle beyond the frame would read past them.
  const std::int64_t right = std::int64_t{x} + width;
  const std::int64_t bottom = std::int64_t{y} + height;
  // The sums are 64-bit, so a huge x plus width cannot wrap and pass the test. An empty region is
  // accepted and leaves an empty target.
  if (x < 0 || y < 0 || width < 0 || height < 0 || right > static_cast<std::int64_t>(buffer.GetWidth()) ||
      bottom > static_cast<std::int64_t>(buffer.GetHeight()))
    throw std::out_of_range(fmt::format("region {},{} {}x{} lies outside the {}x{} frame", x, y, width, height,
                                        buffer.GetWidth(), buffer.GetHeight()));
  const bool changed = ResizeTargetForRegion(x, y, width, height);
  const std::int32_t format = DetectPlanarFormat(buffer);
  std::pair<std::int32_t, std::int32_t> chroma{x, y};
  ChromaPlaneSize(chroma, format);
  // For a region at (100, 50) with strides 1920 and 960 in format 3, luma starts at 50 * 1920 +
  // 100 = 96100 and chroma at 25 * 960 + 50 = 24050. Both chroma planes use the stride 2 offset.
  const std::int32_t lumaOffset = static_cast<std::int32_t>(buffer.GetStride0()) * y + x;
  const std::int32_t chromaOffset = static_cast<std::int32_t>(buffer.GetStride2()) * chroma.second + chroma.first;
  const std::int32_t scheme = schemeOf(format);
  // A missing plane must stay null rather than become a small bogus address.
  auto offset = [](std::uint8_t* plane, std::int32_t by) { return plane == nullptr ? nullptr : plane + by; };
  if (converter_ && !ownTarget_.empty())
    converter_->Convert(width, height, offset(buffer.GetPlane0(), lumaOffset),
                        static_cast<std::int32_t>(buffer.GetStride0()), offset(buffer.GetPlane1(), chromaOffset),
                        offset(buffer.GetPlane2(), chromaOffset), static_cast<std::int32_t>(buffer.GetStride2()),
                        scheme, ownTarget_.data(), rowStep_);
  return changed;
}

// --- history ---

void RecentFrameBuffers::Append(std::uint64_t label, std::unique_ptr<IFrameBuffer> image) {
  // A full ring overwrites its oldest entry and destroys that image instead of making it a spare;
  // calling TakeSpare beforehand avoids this.
  entries_.push_back(std::make_pair(label, std::move(image)));
}

const IFrameBuffer* RecentFrameBuffers::Find(std::uint64_t label) const {
  // Searches from the newest end, so the later of two equal labels wins. The list keeps ownership
  // of the image.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
    if (entry->first == label) return entry->second.get();
  return nullptr;
}

std::unique_ptr<IFrameBuffer> RecentFrameBuffers::TakeSpare() {
  std::unique_ptr<IFrameBuffer> spare;
  // With capacity 0 the ring is both full and empty, and front() would then have no entry to refer
  // to.
  if (entries_.full() && !entries_.empty()) {
    spare = std::move(entries_.front().second);
    entries_.pop_front();
  } else if (!spares_.empty()) {
    spare = std::move(spares_.back());
    spares_.pop_back();
  }
  return spare;
}

void RecentFrameBuffers::DropOlderThan(std::uint64_t label) {
  // Needs the same capacity as entries_, because swap exchanges capacities too. Every entry is
  // tested, so labels need not be in order: dropping below 20 from 10, 30, 20 keeps 30, 20.
  boost::circular_buffer<std::pair<std::uint64_t, std::unique_ptr<IFrameBuffer>>> kept(entries_.capacity());
  for (auto& entry : entries_) {
    if (entry.first >= label) {
      kept.push_back(std::move(entry));
    } else if (spares_.size() < entries_.capacity()) {
      // Dropped images beyond this limit are destroyed together with the old ring when the
      // function returns.
      spares_.push_back(std::move(entry.second));
    }
  }
  entries_.swap(kept);
}

// The colour is given as BGR without looking at `channels`, so the image must have three. Any kind
// other than kDeviceImage is described as CPU memory.
ZorvanNumbers::Frame FrameOf(const IFrameBuffer& image, std::uint64_t label) {
  return ZorvanNumbers::Frame(
      image.data, image.width, image.height, static_cast<std::uint64_t>(image.step),
      image.kind == IFrameBuffer::kDeviceImage ? ZorvanNumbers::FrameDevice::GPU : ZorvanNumbers::FrameDevice::CPU,
      ZorvanNumbers::FrameColor::BGR, label);
}

}  // namespace LprZorvan
