#pragma once

#include <cstdint>

namespace ZorvanNumbers {

// Where a frame's pixels live.
enum class FrameDevice : std::int32_t {
  CPU = 0,     // host memory
  GPU = 1,     // CUDA device memory
  HUAWEI = 2,  // memory of a Huawei accelerator back end
};

// Pixel layout of a frame.
enum class FrameColor : std::int32_t {
  GRAY = 0,    // one 8-bit channel
  BGR = 1,     // three 8-bit channels
  BGRA = 2,    // four 8-bit channels
  YUV420 = 3,  // 8-bit planar YUV 4:2:0, width * height * 3 / 2 bytes
};

// One image owned by the caller; the library never frees `data`.
struct Frame {
  void* data = nullptr;     // first byte of the first row, in the memory named by `device`
  std::int32_t width = 0;   // pixels per row
  std::int32_t height = 0;  // rows
  std::uint64_t step = 0;   // bytes from one row start to the next
  FrameDevice device = FrameDevice::CPU;
  FrameColor color = FrameColor::GRAY;
  std::uint64_t frameLabel = 0;  // carried back by every reading taken from the frame

  Frame() = default;
  Frame(void* data_, std::int32_t width_, std::int32_t height_, std::uint64_t step_, FrameDevice device_,
        FrameColor color_, std::uint64_t frameLabel_)
      : data(data_),
        width(width_),
        height(height_),
        step(step_),
        device(device_),
        color(color_),
        frameLabel(frameLabel_) {}

  // Bytes of the rows (height x step); for a YUV420 frame only its luma plane.
  std::uint64_t dataSize() const { return static_cast<std::uint64_t>(height) * step; }
};

}  // namespace ZorvanNumbers
