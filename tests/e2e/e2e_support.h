#pragma once

// Shared pieces of the end-to-end tests: engines over the project's networks, one per back end and
// kept for the whole run, and frames wrapped around OpenCV images.

#include <map>
#include <ostream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "api/frame.h"
#include "api/recognition_factory.h"

namespace e2e {

using namespace ZorvanNumbers;

inline std::string backendName(NNPreferredBackend backend) {
  if (backend == NNPreferredBackend::NVIDIA) return "nvidia";
  return backend == NNPreferredBackend::SYNET ? "synet" : "opencv";
}

// Russian and German plates: the countries of every generated plate.
inline std::shared_ptr<IInferenceEngine> engineFor(NNPreferredBackend backend) {
  static std::map<NNPreferredBackend, std::shared_ptr<IInferenceEngine>> engines;
  auto& engine = engines[backend];
  if (!engine) {
    engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU, PlateCountry::DE}, 2,
                                                            ZORVAN_E2E_NETWORKS_DIR, "", backend, 0, false);
    engine->start();
  }
  return engine;
}

inline Frame wrap(const cv::Mat& image, std::uint64_t label) {
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU,
               image.channels() == 3 ? FrameColor::BGR : FrameColor::GRAY, label);
}

}  // namespace e2e

namespace ZorvanNumbers {
// Test names show the back end by name.
inline void PrintTo(NNPreferredBackend backend, std::ostream* out) { *out << e2e::backendName(backend); }
}  // namespace ZorvanNumbers
