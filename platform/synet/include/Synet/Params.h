/*
 * Holds the parsed description of a network as plain nested values: a NetworkParam lists
 * LayerParam entries, and each of those carries one block per kind of layer. The accessor macro
 * gives every value a default, so a setting absent from the model text keeps the default written
 * here. Layers read their own block while they are being reshaped or run, and the checks on ranges
 * are made there, not here.
 */
#pragma once

#include "Synet/Common.h"

// Parameters of a network as read from its model text. Each value is read and written through an
// accessor named like it: param.convolution().kernel(), param.input().shape()[0].format().
#define SYNET_PARAM(type, name, value)         \
 public:                                       \
  type& name() { return _##name; }             \
  const type& name() const { return _##name; } \
                                               \
 private:                                      \
  type _##name = value;

namespace Synet {
// The format matters only for four dimensions; the input layer treats other ranks as
// channel-first.
class ShapeParam {
  SYNET_PARAM(Shape, dim, Shape())
  SYNET_PARAM(TensorFormat, format, TensorFormatNchw)
};

// One shape per output of the input layer, matched by position.
class InputParam {
  SYNET_PARAM(std::vector<ShapeParam>, shape, std::vector<ShapeParam>())
};

// A range of float32 values in the weights buffer: its byte offset and its shape.
class WeightParam {
  SYNET_PARAM(Shape, dim, Shape())
  SYNET_PARAM(size_t, offset, 0)
};

// Kernel, stride and dilation take one value for both directions or a height and width pair; pad
// takes one, two or four values. An outputNum of 0 leaves the number of outputs to the weight's
// shape.
class ConvolutionParam {
  SYNET_PARAM(uint32_t, outputNum, 0)
  SYNET_PARAM(Shape, kernel, Shape({1, 1}))
  SYNET_PARAM(Shape, stride, Shape({1, 1}))
  SYNET_PARAM(Shape, dilation, Shape({1, 1}))
  SYNET_PARAM(Shape, pad, Shape({0, 0, 0, 0}))  // top, left, bottom, right
  SYNET_PARAM(uint32_t, group, 1)
  SYNET_PARAM(bool, biasTerm, true)
};

class BatchNormParam {
  SYNET_PARAM(float, eps, 1e-5f)  // weights: scale, bias, mean, variance
};

class ReluParam {
  SYNET_PARAM(float, negativeSlope, 0.0f)
};

// With globalPooling set, kernel, stride and pad are ignored and the window covers the whole
// image. excludePad affects averages only.
class PoolingParam {
  SYNET_PARAM(PoolingMethodType, method, PoolingMethodTypeMax)
  SYNET_PARAM(Shape, kernel, Shape({1, 1}))
  SYNET_PARAM(Shape, stride, Shape({1, 1}))
  SYNET_PARAM(Shape, pad, Shape({0, 0, 0, 0}))  // top, left, bottom, right
  SYNET_PARAM(bool, globalPooling, false)
  SYNET_PARAM(bool, excludePad, true)
  SYNET_PARAM(bool, ceilMode, false)
};

class InnerProductParam {
  SYNET_PARAM(uint32_t, outputNum, 0)
  SYNET_PARAM(bool, biasTerm, true)
};

class SoftmaxParam {
  SYNET_PARAM(int32_t, axis, 1)
};

class ConcatParam {
  SYNET_PARAM(int32_t, axis, 1)
};

// Both ends are inclusive and negative values count from the last axis, so the defaults merge
// everything after the batch dimension.
class FlattenParam {
  SYNET_PARAM(int32_t, axis, 1)
  SYNET_PARAM(int32_t, endAxis, -1)
};

class ReshapeParam {
  SYNET_PARAM(std::vector<int64_t>, shape, std::vector<int64_t>())  // 0 keeps the dimension, -1 is inferred
};

class PermuteParam {
  SYNET_PARAM(Shape, order, Shape())
};

// Coefficients are accepted only for a sum, one per input; an empty list weighs each input by 1.
class EltwiseParam {
  SYNET_PARAM(EltwiseOperationType, operation, EltwiseOperationTypeSum)
  SYNET_PARAM(std::vector<float>, coefficients, std::vector<float>())
};

// A negative topK means no limit per class before overlaps are removed, whereas keepTopK must be
// positive because it fixes the number of output rows per image.
class DetectionOutputParam {
  SYNET_PARAM(uint32_t, numClasses, 0)
  SYNET_PARAM(bool, shareLocation, true)
  SYNET_PARAM(int32_t, backgroundLabelId, 0)
  SYNET_PARAM(float, nmsThreshold, 0.45f)
  SYNET_PARAM(int32_t, topK, -1)
  SYNET_PARAM(int32_t, keepTopK, 100)
  SYNET_PARAM(float, confidenceThreshold, 0.01f)
  SYNET_PARAM(bool, varianceEncodedInTarget, false)
};

// Only the block that matches type is used; the others stay at their defaults. The src and dst
// lists hold tensor names.
class LayerParam {
  SYNET_PARAM(LayerType, type, LayerTypeUnknown)
  SYNET_PARAM(String, name, String())
  SYNET_PARAM(Strings, src, Strings())
  SYNET_PARAM(Strings, dst, Strings())
  SYNET_PARAM(std::vector<WeightParam>, weight, std::vector<WeightParam>())
  SYNET_PARAM(InputParam, input, InputParam())
  SYNET_PARAM(ConvolutionParam, convolution, ConvolutionParam())
  SYNET_PARAM(BatchNormParam, batchNorm, BatchNormParam())
  SYNET_PARAM(ReluParam, relu, ReluParam())
  SYNET_PARAM(PoolingParam, pooling, PoolingParam())
  SYNET_PARAM(InnerProductParam, innerProduct, InnerProductParam())
  SYNET_PARAM(SoftmaxParam, softmax, SoftmaxParam())
  SYNET_PARAM(ConcatParam, concat, ConcatParam())
  SYNET_PARAM(FlattenParam, flatten, FlattenParam())
  SYNET_PARAM(ReshapeParam, reshape, ReshapeParam())
  SYNET_PARAM(PermuteParam, permute, PermuteParam())
  SYNET_PARAM(EltwiseParam, eltwise, EltwiseParam())
  SYNET_PARAM(DetectionOutputParam, detectionOutput, DetectionOutputParam())
};

class NetworkParam {
  SYNET_PARAM(String, name, String())
  SYNET_PARAM(TensorFormat, format, TensorFormatNchw)
  SYNET_PARAM(std::vector<LayerParam>, layers, std::vector<LayerParam>())
  SYNET_PARAM(Strings, dst, Strings())  // output tensors in order; empty: every tensor no layer reads
};
}  // namespace Synet

#undef SYNET_PARAM
