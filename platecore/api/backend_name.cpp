/*
 * Maps a backend enum value to a fixed upper-case name.
 */
#include "api/backend_name.h"

namespace ZorvanNumbers {

std::string getBackendName(NNPreferredBackend backend) {
  switch (backend) {
    case NNPreferredBackend::NVIDIA:
      return "NVIDIA";
    case NNPreferredBackend::OPENVINO:
      return "OPENVINO";
    case NNPreferredBackend::SYNET:
      return "SYNET";
    case NNPreferredBackend::OPENCV:
      return "OPENCV";
    case NNPreferredBackend::HUAWEI:
      return "HUAWEI";
  }
  // Enumerators without a case and out-of-range values cast to the enum end here.
  return "UNKNOWN";
}

}  // namespace ZorvanNumbers
