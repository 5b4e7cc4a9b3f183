/*
 * Supplies the defaults of a back end: device-input calls log and throw unless overridden, and
 * network files read here stay held as long as the object.
 */
#include "inference/backend.h"

#include "api/backend_name.h"
#include "api/global_logger.h"
#include "inference/network_file.h"

namespace ZorvanNumbers {

namespace {

// Must not return: getInputData has no return statement after calling it.
[[noreturn]] void refuse(NNPreferredBackend kind, const char* method) {
  logAndThrow("Backend " + getBackendName(kind) + " does not support method: " + method);
}

}  // namespace

Backend::Backend(const NetParams& netParams) : params(netParams) {}

Backend::~Backend() = default;

void Backend::forwardDevice(const std::vector<std::int32_t>&, std::vector<cv::Mat>&) { refuse(kind, "forwardDevice"); }

void Backend::forwardDeviceUnsafeOutput(const std::vector<std::int32_t>&, std::vector<cv::Mat>&) {
  refuse(kind, "forwardDeviceUnsafeOutput");
}

void* Backend::getInputData() { refuse(kind, "*getInputData"); }

const std::string& Backend::networkFile(const std::string& relativePath) {
  // The reference returned below is to the shared string, so growth of the vector leaves earlier
  // references valid.
  networkFiles_.push_back(readNetworkFile(params.networksDir, relativePath));
  return *networkFiles_.back();
}

}  // namespace ZorvanNumbers
