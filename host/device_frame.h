#pragma once
// A camera frame as NV12 in device memory, for a detector that prefers it: the luma plane, then the Cb/Cr
// samples interleaved at half height, both with one pitch; the samples are those of the planar frame it is
// made from. Needs a CUDA device.

#include <cstdint>
#include <vector>

#include "counted_release.h"
#include "zkt8/media_frame.h"

namespace ZorvanHost {

class PlanarFrame;

class DeviceFrame : public CountedRelease<ZKT8::MFF::ICompositeBuffer2> {
 public:
  // Whether this process has a CUDA device to put frames on.
  static bool DeviceAvailable();

  // Copies the planes to the device; throws HostError when device memory cannot be had.
  explicit DeviceFrame(const PlanarFrame& planar);
  // Makes this frame the next one, in the device memory of the last, once the receiver has released it; the
  // release count starts again at 0. Allocates nothing while the size stays.
  void Refill(const PlanarFrame& planar);
  ~DeviceFrame() override;
  DeviceFrame(const DeviceFrame&) = delete;
  DeviceFrame& operator=(const DeviceFrame&) = delete;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint64_t GetTimestamp() const override { return timestamp_; }

  uint8_t* GetData() const override { return data_; }
  uint32_t GetWidth() const override { return width_; }
  uint32_t GetHeight() const override { return height_; }
  uint32_t GetPitch() const override { return pitch_; }

 private:
  uint64_t timestamp_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t pitch_ = 0;
  uint8_t* data_ = nullptr;
  std::vector<uint8_t> chroma_;  // Cb/Cr interleaved, staged for the copy
};

}  // namespace ZorvanHost
