/*
 * Turns the host's frame buffers into library frames, with one path for planar host memory and one
 * for NV12 device memory. Both check the sizes first, and log and skip a frame that fails. A grey
 * frame is made straight from the host's luma pointer; a colour frame is converted to BGR in an
 * image that recentFrames_ then owns under the frame's timestamp. Both paths share that history
 * and draw recycled images from it.
 */
#include "frame_intake.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host_log.h"

namespace LprZorvan {

using ZorvanNumbers::Frame;
using ZorvanNumbers::FrameColor;
using ZorvanNumbers::FrameDevice;

namespace {

const char* const kTakeFunction = "LprZorvan::FrameIntake::Take";
// This bounds memory as well as history: a hundred 1920x1080 BGR images take about 622 MB.
constexpr std::size_t kRecentFrameCapacity = 100;
// Type 0 yields BGR with three channels, which has to agree with kBgrChannels and with the colour
// FrameOf declares.
constexpr std::int32_t kConverterType = 0;
constexpr std::size_t kBgrChannels = 3;

// Why the library cannot take a frame (no pixels, rows shorter than the width, or sizes beyond its 32-bit
// ints), or empty when it can. `kind` names the frame ("planar", "composite") and `stepName` its row step.
std::string FrameProblem(const std::string& kind, const std::string& stepName, const void* pixels, std::uint32_t width,
                         std::uint32_t height, std::uint32_t rowStep) {
  // Luma has one byte per pixel, so a row step below the width, such as 1900 for 1920, would make
  // rows overlap.
  if (pixels == nullptr || rowStep < width)
    return "Invalid " + kind + " frame: " + stepName + " " + std::to_string(rowStep) + " for width " +
           std::to_string(width) + "; frame skipped";
  constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
  if (width > kLargest || height > kLargest || rowStep > kLargest)
    return "Invalid " + kind + " frame: size " + std::to_string(width) + "x" + std::to_string(height) + ", " +
           stepName + " " + std::to_string(rowStep) + " too large; frame skipped";
  return {};
}

}  // namespace

FrameIntake::FrameIntake(ZKT8::ILogger* logger)
    : logger_(logger), converters_(kConverterType), recentFrames_(kRecentFrameCapacity) {}

std::optional<Frame> FrameIntake::Take(ZKT8::MFF::IPlanarBuffer& buffer, bool colour) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  const std::string problem =
      FrameProblem("planar", "stride", buffer.GetPlane0(), buffer.GetWidth(), buffer.GetHeight(), buffer.GetStride0());
  if (!problem.empty()) {
    LPR_HOST_LOG(logger_, kHostError, kTakeFunction, problem);
    return std::nullopt;
  }
  // The luma plane alone is already a grey picture. Nothing is converted or added to
  // recentFrames_, so such a frame cannot be found there later.
  if (!colour)
    return Frame(buffer.GetPlane0(), width, height, buffer.GetStride0(), FrameDevice::CPU, FrameColor::GRAY, label);
  // The image of a frame that left the recent frames is converted into again: no new frame-sized buffer.
  std::unique_ptr<IFrameBuffer> image = recentFrames_.TakeSpare();
  // The history may hold device images from the other overload. This test must precede the cast
  // below; an image of the wrong kind is released.
  if (image == nullptr || image->kind != IFrameBuffer::kHostImage) image = std::make_unique<CpuBuffer>();
  auto& pixels = static_cast<CpuBuffer&>(*image);
  // Writes directly into the image's storage. An exception here leaves Take, and the image is
  // freed without entering the history.
  converters_.Convert(buffer, pixels.storage);
  // The storage already has this size, so the pixels stay; the call brings `data`, `step`, `kind`
  // and the dimensions up to date.
  pixels.Resize(width, height, static_cast<std::int32_t>(kBgrChannels));
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(label, std::move(image));
  return frame;
}

std::optional<Frame> FrameIntake::Take(ZKT8::MFF::ICompositeBuffer2& buffer, bool colour) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  const std::string problem =
      FrameProblem("composite", "pitch", buffer.GetData(), buffer.GetWidth(), buffer.GetHeight(), buffer.GetPitch());
  if (!problem.empty()) {
    LPR_HOST_LOG(logger_, kHostError, kTakeFunction, problem);
    return std::nullopt;
  }
  if (!colour)
    return Frame(buffer.GetData(), width, height, buffer.GetPitch(), FrameDevice::GPU, FrameColor::GRAY, label);
  std::unique_ptr<IFrameBuffer> image = recentFrames_.TakeSpare();
  if (image == nullptr || image->kind != IFrameBuffer::kDeviceImage) image = std::make_unique<GpuBuffer>();
  // Unlike the host path, the image is sized before converting, because NPP writes into memory
  // that must already exist.
  image->Resize(width, height, static_cast<std::int32_t>(kBgrChannels));
  ConvertNv12ToBgr(width, height, static_cast<std::int32_t>(buffer.GetPitch()), buffer.GetData(),
                   static_cast<GpuBuffer*>(image.get()));
  // Built before the move, which leaves `image` null. The pixels keep their address, since just
  // the ownership passes to the history.
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(label, std::move(image));
  return frame;
}

}  // namespace LprZorvan
