#pragma once

// The logger handed to every TensorRT and ONNX-parser factory call: errors reach the client's log
// sink at level 0, warnings at level 1; information and verbose messages are dropped.

#include <NvInferRuntimeCommon.h>

namespace ZorvanNumbers {

class Logger : public nvinfer1::ILogger {
 public:
  void log(Severity severity, const char* msg) override;
};

// The one instance of the process.
Logger& trtLogger();

}  // namespace ZorvanNumbers
