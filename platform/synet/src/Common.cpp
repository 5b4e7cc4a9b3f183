/*
 * Translates layer types and tensor formats between their enumeration values and their spelling in
 * model text. Matching is exact and case-sensitive, and an unmatched name gives the Unknown value
 * instead of an exception, so the caller has to test for it.
 */
#include "Synet/Common.h"

#include <utility>

namespace Synet {
namespace {
// One table serves both directions, so a new layer type needs a single entry here to be parsed and
// printed.
const std::pair<LayerType, const char*> kLayerNames[] = {
    {LayerTypeInput, "Input"},
    {LayerTypeConst, "Const"},
    {LayerTypeConvolution, "Convolution"},
    {LayerTypeBatchNorm, "BatchNorm"},
    {LayerTypeRelu, "Relu"},
    {LayerTypeSigmoid, "Sigmoid"},
    {LayerTypePooling, "Pooling"},
    {LayerTypeInnerProduct, "InnerProduct"},
    {LayerTypeSoftmax, "Softmax"},
    {LayerTypeConcat, "Concat"},
    {LayerTypeFlatten, "Flatten"},
    {LayerTypeReshape, "Reshape"},
    {LayerTypePermute, "Permute"},
    {LayerTypeEltwise, "Eltwise"},
    {LayerTypeDetectionOutput, "DetectionOutput"},
};
}

LayerType LayerTypeFromString(const String& name) {
  for (const auto& entry : kLayerNames)
    if (name == entry.second) return entry.first;
  return LayerTypeUnknown;
}

String ToString(LayerType type) {
  for (const auto& entry : kLayerNames)
    if (type == entry.first) return entry.second;
  // LayerTypeUnknown has no table entry and ends here too.
  return "Unknown";
}

TensorFormat TensorFormatFromString(const String& name) {
  if (name == "nchw") return TensorFormatNchw;
  if (name == "nhwc") return TensorFormatNhwc;
  return TensorFormatUnknown;
}
}  // namespace Synet
