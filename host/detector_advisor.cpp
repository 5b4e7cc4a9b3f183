/*
 * Records the buffer format a detector asks for and settles whether frames go to it in device
 * memory. Both results are kept in atomics that the header's getters read, and a later request
 * replaces an earlier one. The choice is logged either way.
 */
#include "detector_advisor.h"

#include <string>

#include "contract_views.h"
#include "device_frame.h"
#include "host_logger.h"

namespace ZorvanHost {

const void* DetectorAdvisor::QueryContract(const char* contractName) const {
  return const_cast<DetectorAdvisor*>(this)->QueryContract(contractName);
}

void* DetectorAdvisor::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::Analytics::IDetectorAdvisor>(this, contractName);
}

int32_t DetectorAdvisor::SetPreferredFormat(const ZKT8::Analytics::BufferFormatRequest* request) {
  if (request == nullptr) {
    return ZKT8::InvalidArgument;
  }
  preferredFormat_ = request->format;
  // Cleared first, so that a change from device frames to another format turns them off; only the
  // device case below sets it again.
  deviceFrames_ = false;
  switch (request->format) {
    case ZKT8::Analytics::BufferFormatPlanarHost:
      logger_.Progress("host: the detector prefers planar frames in host memory");
      break;
    case ZKT8::Analytics::BufferFormatCompositeDevice:
      if (DeviceFrame::DeviceAvailable()) {
        deviceFrames_ = true;
        logger_.Progress("host: the detector prefers NV12 frames in device memory");
        break;
      }
      logger_.Warning(
          "host: the detector prefers NV12 frames in device memory; without a CUDA device this host delivers "
          "planar frames in host memory");
      break;
    default:
      logger_.Warning("host: the detector prefers buffer format " + std::to_string(request->format) +
                      ", which this host does not know; it delivers planar frames in host memory");
      break;
  }
  // A format this host does not know is still recorded and answered with Ok; only a null request
  // is refused.
  return ZKT8::Ok;
}

}  // namespace ZorvanHost
