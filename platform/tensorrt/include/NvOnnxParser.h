// Stand-in for the ONNX parser of TensorRT 7.2.
#pragma once

#include "NvInfer.h"

#define NV_ONNX_PARSER_MAJOR 0
#define NV_ONNX_PARSER_MINOR 1
#define NV_ONNX_PARSER_PATCH 0
#define NV_ONNX_PARSER_VERSION ((NV_ONNX_PARSER_MAJOR * 10000) + (NV_ONNX_PARSER_MINOR * 100) + NV_ONNX_PARSER_PATCH)

namespace nvonnxparser {

class IParser {
 public:
  // Reads an ONNX model into the parser's network definition; false (with the reason logged) when the
  // model is not one OpenCV's reader accepts.
  virtual bool parse(const void* serializedOnnxModel, std::size_t serializedOnnxModelSize,
                     const char* modelPath = nullptr) = 0;
  virtual int getNbErrors() const = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IParser() = default;
};

}  // namespace nvonnxparser

extern "C" void* createNvOnnxParser_INTERNAL(void* network, void* logger, int version);

namespace nvonnxparser {

inline IParser* createParser(nvinfer1::INetworkDefinition& network, nvinfer1::ILogger& logger) {
  return static_cast<IParser*>(createNvOnnxParser_INTERNAL(&network, &logger, NV_ONNX_PARSER_VERSION));
}

}  // namespace nvonnxparser
