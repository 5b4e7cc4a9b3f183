// Stand-in for the TensorRT 7.2 types shared by the builder and the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#define NV_TENSORRT_MAJOR 7
#define NV_TENSORRT_MINOR 2
#define NV_TENSORRT_PATCH 3
#define NV_TENSORRT_VERSION ((NV_TENSORRT_MAJOR * 1000) + (NV_TENSORRT_MINOR * 100) + NV_TENSORRT_PATCH)

namespace nvinfer1 {

class Dims {
 public:
  static constexpr int MAX_DIMS = 8;
  int nbDims = 0;
  int d[MAX_DIMS] = {};
};

class Dims4 : public Dims {
 public:
  Dims4() { nbDims = 4; }
  Dims4(int d0, int d1, int d2, int d3) {
    nbDims = 4;
    d[0] = d0;
    d[1] = d1;
    d[2] = d2;
    d[3] = d3;
  }
};

enum class DataType : int32_t { kFLOAT = 0, kHALF = 1, kINT8 = 2, kINT32 = 3, kBOOL = 4 };

enum class OptProfileSelector : int32_t { kMIN = 0, kOPT = 1, kMAX = 2 };

class ILogger {
 public:
  enum class Severity : int32_t { kINTERNAL_ERROR = 0, kERROR = 1, kWARNING = 2, kINFO = 3, kVERBOSE = 4 };
  virtual void log(Severity severity, const char* msg) = 0;
  virtual ~ILogger() = default;
};

// Host memory returned by the library (a serialised engine).
class IHostMemory {
 public:
  virtual void* data() const = 0;
  virtual std::size_t size() const = 0;
  virtual DataType type() const = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IHostMemory() = default;
};

// Plug-ins are not supported; the type exists for the deserialisation call.
class IPluginFactory {
 protected:
  virtual ~IPluginFactory() = default;
};

}  // namespace nvinfer1
