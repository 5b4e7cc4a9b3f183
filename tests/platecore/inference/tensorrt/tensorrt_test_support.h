#pragma once

// Parameters of the project's networks for the TensorRT tests, on the emulated device.

#include "backend_test_support.h"
#include "inference/network_table.h"

#include <string>

namespace support {

inline ZorvanNumbers::NetParams tensorrtParams(const std::string& dir, const std::string& name,
                                               const std::string& engineCacheDir = "", bool keepInMemory = false) {
  ZorvanNumbers::NetworkListSettings list;
  list.networksDir = dir;
  list.engineCacheDir = engineCacheDir;
  list.keepEnginesInMemory = keepInMemory;
  list.backend = ZorvanNumbers::NNPreferredBackend::NVIDIA;
  if (name == "ru_1line" || name == "ru_2line") return ZorvanNumbers::ocrNetworkParams(name, name == "ru_2line", list);
  return ZorvanNumbers::networkParams(name, list);
}

}  // namespace support
