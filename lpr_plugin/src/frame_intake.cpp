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

const char* const kFrameFunction = "LprZorvan::LprEngineZorvan::ProcessFrame";
constexpr std::size_t kRecentFrameCapacity = 100;
constexpr std::int32_t kConverterType = 0;
constexpr std::size_t kBgrChannels = 3;

// The library takes sizes as 32-bit ints.
bool fitsLibraryFrame(std::uint32_t width, std::uint32_t height, std::uint32_t rowStep) {
  constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
  return width <= kLargest && height <= kLargest && rowStep <= kLargest;
}

}  // namespace

FrameIntake::FrameIntake(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config)
    : logger_(logger), config_(std::move(config)), converters_(kConverterType), recentFrames_(kRecentFrameCapacity) {}

bool FrameIntake::WantsVehicleImages() const { return config_->VehicleRecognition() && !config_->IsArchive(); }

std::optional<Frame> FrameIntake::Take(ZKT8::MFF::IPlanarBuffer& buffer) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  if (buffer.GetPlane0() == nullptr || buffer.GetStride0() < buffer.GetWidth()) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid planar frame: stride " + std::to_string(buffer.GetStride0()) + " for width " +
                     std::to_string(buffer.GetWidth()) + "; frame skipped");
    return std::nullopt;
  }
  if (!fitsLibraryFrame(buffer.GetWidth(), buffer.GetHeight(), buffer.GetStride0())) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid planar frame: size " + std::to_string(buffer.GetWidth()) + "x" +
                     std::to_string(buffer.GetHeight()) + ", stride " + std::to_string(buffer.GetStride0()) +
                     " too large; frame skipped");
    return std::nullopt;
  }
  if (!WantsVehicleImages())
    return Frame(buffer.GetPlane0(), width, height, buffer.GetStride0(), FrameDevice::CPU, FrameColor::GRAY, label);
  // The image of a frame that left the recent frames is converted into again: no new frame-sized buffer.
  std::unique_ptr<IFrameBuffer> image = recentFrames_.TakeSpare();
  if (image == nullptr || image->kind != IFrameBuffer::kHostImage) image = std::make_unique<CpuBuffer>();
  auto& pixels = static_cast<CpuBuffer&>(*image);
  converters_.Convert(buffer, pixels.storage);
  pixels.Resize(width, height, static_cast<std::int32_t>(kBgrChannels));
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(label, std::move(image));
  return frame;
}

std::optional<Frame> FrameIntake::Take(ZKT8::MFF::ICompositeBuffer2& buffer) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  if (buffer.GetData() == nullptr || buffer.GetPitch() < buffer.GetWidth()) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid composite frame: pitch " + std::to_string(buffer.GetPitch()) + " for width " +
                     std::to_string(buffer.GetWidth()) + "; frame skipped");
    return std::nullopt;
  }
  if (!fitsLibraryFrame(buffer.GetWidth(), buffer.GetHeight(), buffer.GetPitch())) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid composite frame: size " + std::to_string(buffer.GetWidth()) + "x" +
                     std::to_string(buffer.GetHeight()) + ", pitch " + std::to_string(buffer.GetPitch()) +
                     " too large; frame skipped");
    return std::nullopt;
  }
  if (!WantsVehicleImages())
    return Frame(buffer.GetData(), width, height, buffer.GetPitch(), FrameDevice::GPU, FrameColor::GRAY, label);
  std::unique_ptr<IFrameBuffer> image = recentFrames_.TakeSpare();
  if (image == nullptr || image->kind != IFrameBuffer::kDeviceImage) image = std::make_unique<GpuBuffer>();
  image->Resize(width, height, static_cast<std::int32_t>(kBgrChannels));
  ConvertNv12ToBgr(width, height, static_cast<std::int32_t>(buffer.GetPitch()), buffer.GetData(),
                   static_cast<GpuBuffer*>(image.get()));
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(label, std::move(image));
  return frame;
}

}  // namespace LprZorvan
