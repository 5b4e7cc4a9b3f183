#pragma once

// One loaded network: its parameters, the labels of its output classes, the back end that runs it
// and two locks.
//
// Locks: `mutex` is the outer lock, taken by callers around a use of several steps (preparing
// inputs, forwarding, reading outputs); `forwardMutex` is held around each call into the back end.
// Lock order: `mutex`, then `forwardMutex`. The container takes neither itself except
// `forwardMutex` in forward; load takes none (containers are loaded before anyone runs them).

#include "inference/backend.h"
#include "inference/backend_chain.h"
#include "inference/net_params.h"

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

template <class T>
class NetContainer {
 public:
  NetContainer() = default;
  NetContainer(const NetContainer&) = delete;
  NetContainer& operator=(const NetContainer&) = delete;

  // Keeps the parameters and labels and chooses the back end (see backend_chain.h); may be called
  // again, replacing all three. Throws what the back ends throw, keeping the new parameters and
  // labels and the last back end built.
  void load(NetParams&& netParams, const std::vector<T>& netLabels) {
    params = std::move(netParams);
    labels = netLabels;
    loadBackend(params, backend);
  }

  // Runs the back end on a blob the caller made, under the forward lock.
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
    std::lock_guard<std::mutex> lock(forwardMutex);
    backend->forward(blob, outputs);
  }

  std::mutex mutex;
  std::vector<T> labels;
  NetParams params;
  std::mutex forwardMutex;
  std::shared_ptr<Backend> backend;  // empty until load
};

}  // namespace ZorvanNumbers
