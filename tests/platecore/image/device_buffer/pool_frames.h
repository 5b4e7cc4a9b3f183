#pragma once

// Frames and the target device the pool tests claim blocks with.

#include "api/frame.h"

#include <cstdint>

namespace pool_test {

constexpr std::int32_t kGpu = 1;

// A BGR frame header; the pool reads only its size.
inline ZorvanNumbers::Frame bgr(int width, int height) {
  return ZorvanNumbers::Frame(nullptr, width, height, static_cast<std::uint64_t>(width) * 3,
                              ZorvanNumbers::FrameDevice::CPU, ZorvanNumbers::FrameColor::BGR, 0);
}

}  // namespace pool_test
