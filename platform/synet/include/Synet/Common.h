/*
 * Defines the shared vocabulary of the network code: string and shape aliases, and the
 * enumerations by which parsed parameters select a tensor layout, a layer class or an operation.
 * The conversion functions link the enumerations to the names used in model text.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Synet {
typedef std::string String;
typedef std::vector<String> Strings;
typedef std::vector<size_t> Shape;
typedef std::vector<Shape> Shapes;

enum TensorFormat {
  // Unknown sits at -1, so the real values count from 0.
  TensorFormatUnknown = -1,
  TensorFormatNchw,
  TensorFormatNhwc,
};

enum LayerType {
  LayerTypeUnknown = -1,
  LayerTypeInput,
  LayerTypeConst,
  LayerTypeConvolution,
  LayerTypeBatchNorm,
  LayerTypeRelu,
  LayerTypeSigmoid,
  LayerTypePooling,
  LayerTypeInnerProduct,
  LayerTypeSoftmax,
  LayerTypeConcat,
  LayerTypeFlatten,
  LayerTypeReshape,
  LayerTypePermute,
  LayerTypeEltwise,
  LayerTypeDetectionOutput,
};

enum PoolingMethodType {
  PoolingMethodTypeMax,
  PoolingMethodTypeAverage,
};

// Product is 0, yet EltwiseParam defaults to the sum.
enum EltwiseOperationType {
  EltwiseOperationTypeProduct,
  EltwiseOperationTypeSum,
  EltwiseOperationTypeMax,
  EltwiseOperationTypeMin,
};

// Names as written in the model text ("Convolution", "nhwc", ...); Unknown / -1 when not known.
LayerType LayerTypeFromString(const String& name);
String ToString(LayerType type);
TensorFormat TensorFormatFromString(const String& name);
}  // namespace Synet
