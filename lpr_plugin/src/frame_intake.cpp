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

// False (logged) for a frame the library cannot take: no pixels, rows shorter than the width, or sizes beyond
// its 32-bit ints. `kind` names the frame ("planar", "composite") and `stepName` its row step.
bool IsReadable(ZKT8::ILogger* logger, const std::string& kind, const std::string& stepName, const void* pixels,
                std::uint32_t width, std::uint32_t height, std::uint32_t rowStep) {
  if (pixels == nullptr || rowStep < width) {
    LPR_HOST_LOG(logger, kHostError, kFrameFunction,
                 "Invalid " + kind + " frame: " + stepName + " " + std::to_string(rowStep) + " for width " +
                     std::to_string(width) + "; frame skipped");
    return false;
  }
  constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
  if (width > kLargest || height > kLargest || rowStep > kLargest) {
    LPR_HOST_LOG(logger, kHostError, kFrameFunction,
                 "Invalid " + kind + " frame: size " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                     stepName + " " + std::to_string(rowStep) + " too large; frame skipped");
    return false;
  }
  return true;
}

}  // namespace

FrameIntake::FrameIntake(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config)
    : logger_(logger), config_(std::move(config)), converters_(kConverterType), recentFrames_(kRecentFrameCapacity) {}

bool FrameIntake::WantsVehicleImages() const { return config_->VehicleRecognition() && !config_->IsArchive(); }

std::optional<Frame> FrameIntake::Take(ZKT8::MFF::IPlanarBuffer& buffer) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  if (!IsReadable(logger_, "planar", "stride", buffer.GetPlane0(), buffer.GetWidth(), buffer.GetHeight(),
                  buffer.GetStride0()))
    return std::nullopt;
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
  if (!IsReadable(logger_, "composite", "pitch", buffer.GetData(), buffer.GetWidth(), buffer.GetHeight(),
                  buffer.GetPitch()))
    return std::nullopt;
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
