#pragma once
// The host's advisor: a detector tells it which buffer format it prefers. This host delivers NV12 frames in
// device memory when they are preferred and a CUDA device is there, otherwise planar frames in host memory, and
// says so when the detector asks for a format it does not deliver.

#include <atomic>
#include <cstdint>

#include "zkt8/detector.h"

namespace ZorvanHost {

class HostLogger;

class DetectorAdvisor : public ZKT8::Analytics::IDetectorAdvisor {
 public:
  explicit DetectorAdvisor(HostLogger& logger) : logger_(logger) {}

  // The last format asked for, or 0 when none was.
  int32_t PreferredFormat() const { return preferredFormat_; }
  // Whether frames go to the detector as NV12 in device memory.
  bool DeviceFrames() const { return deviceFrames_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint32_t GetCapabilities() const override { return ZKT8::Analytics::AdvisorCapabilityPreferredFormat; }
  int32_t SetPreferredFormat(const ZKT8::Analytics::BufferFormatRequest* request) override;

 private:
  HostLogger& logger_;
  std::atomic<int32_t> preferredFormat_{0};
  std::atomic<bool> deviceFrames_{false};
};

}  // namespace ZorvanHost
