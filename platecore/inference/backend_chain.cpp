/*
 * Turns a requested kind into an ordered list of attempts, constructs them one by one and stops at
 * the first that reports itself loaded. The table sets the order, the factory maps a kind to a
 * class, and the loader joins the two.
 */
#include "inference/backend_chain.h"

#include "api/backend_name.h"
#include "api/global_logger.h"
#include "inference/dnn_backend.h"
#include "inference/synet_backend.h"
#include "inference/tensorrt_backend.h"

#include <utility>

namespace ZorvanNumbers {

namespace {

using Kind = NNPreferredBackend;

const std::pair<Kind, std::vector<Kind>> kAttempts[] = {
    {Kind::NVIDIA, {Kind::NVIDIA, Kind::SYNET, Kind::OPENCV}},
    {Kind::OPENVINO, {Kind::SYNET, Kind::OPENCV}},
    {Kind::SYNET, {Kind::SYNET, Kind::OPENCV}},
    {Kind::HUAWEI, {Kind::SYNET, Kind::OPENCV}},
    {Kind::OPENCV, {Kind::OPENCV}},
};

}  // namespace

std::vector<NNPreferredBackend> backendAttempts(NNPreferredBackend requested) {
  for (const auto& entry : kAttempts)
    if (entry.first == requested) return entry.second;
  // Reached by a value with no row in the table, so the list is never empty and loadBackend makes
  // at least one attempt.
  return {Kind::OPENCV};
}

std::shared_ptr<Backend> buildBackend(NNPreferredBackend kind, const NetParams& params) {
  switch (kind) {
    case Kind::NVIDIA:
      return std::make_shared<TensorrtBackend>(params);
    case Kind::SYNET:
      return std::make_shared<SynetBackend>(params);
    case Kind::OPENCV:
      return std::make_shared<DnnBackend>(params);
    case Kind::OPENVINO:
    case Kind::HUAWEI:
      break;
  }
  return nullptr;
}

void loadBackend(const NetParams& params, std::shared_ptr<Backend>& backend) {
  for (const Kind kind : backendAttempts(params.backend)) {
    std::shared_ptr<Backend> candidate = buildBackend(kind, params);
    if (!candidate) continue;
    // The reference to the previous attempt is dropped here, after its successor is constructed,
    // so both can hold resources at once.
    backend = std::move(candidate);
    if (backend->loaded) break;
  }
  // kind starts as NVIDIA in the base class, so it is compared only once loaded is true.
  if (backend && backend->loaded && backend->kind != params.backend)
    GlobalLogger::logMessage(LogLevel::Warning, "Specified backend <" + getBackendName(params.backend) +
                                                    "> not supported in this build. Using " +
                                                    getBackendName(backend->kind) + " backend instead");
}

}  // namespace ZorvanNumbers
