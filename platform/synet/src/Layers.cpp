/*
 * Implements the layers a network can contain and the factory that picks one from its parsed type.
 * Each layer works in two phases: ReshapeNchw checks parameters, weights and input shapes, sizes
 * the output and caches the geometry, and ForwardNchw then computes without repeating the checks.
 * Weights must therefore be set before reshaping, and reshaping must precede the first pass.
 * Tensors arrive in channel-first order, because the base class has already transposed
 * channels-last ones, except in the two layers that keep their own layout.
 */
#include "Layers.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Synet {
namespace {
typedef Tensor<float> FloatTensor;
typedef std::vector<FloatTensor*> Ptrs;

// Being marked as never returning lets CreateLayer end in this call without a return value.
[[noreturn]] void Fail(const LayerParam& param, const String& what) {
  throw std::runtime_error("Synet layer '" + param.name() + "' (" + ToString(param.type()) + "): " + what);
}

void Expect(bool condition, const LayerParam& param, const String& what) {
  if (!condition) Fail(param, what);
}

// An empty shape counts as one element, as it does in Tensor::ElementCount.
size_t Count(const Shape& shape) {
  return std::accumulate(shape.begin(), shape.end(), size_t(1), std::multiplies<size_t>());
}

// For rank 4, axis -1 becomes 3. Unlike the tensor's own axis lookup, which also admits the
// position just past the end, this rejects an axis equal to the rank, since the layers index a
// real dimension with it.
size_t NormalAxis(ptrdiff_t axis, size_t rank, const LayerParam& param) {
  ptrdiff_t index = axis < 0 ? axis + static_cast<ptrdiff_t>(rank) : axis;
  Expect(index >= 0 && index < static_cast<ptrdiff_t>(rank), param, "axis out of range");
  return static_cast<size_t>(index);
}

// Two values (height, width) from a list of one or two.
void Pair(const Shape& list, size_t& y, size_t& x, const LayerParam& param, const char* what) {
  Expect(list.size() == 1 || list.size() == 2, param, String("bad ") + what);
  y = list[0];
  // With a single value the first and last entries are the same, so {3} gives 3 x 3, while {3, 5}
  // gives height 3 and width 5.
  x = list.back();
}

// Four pads (top, left, bottom, right) from a list of one, two or four.
void Pads(const Shape& list, size_t pad[4], const LayerParam& param) {
  Expect(list.size() == 1 || list.size() == 2 || list.size() == 4, param, "bad pad");
  // Two values are read as vertical and horizontal: {1, 2} becomes top 1, left 2, bottom 1, right
  // 2.
  for (size_t i = 0; i < 4; ++i) pad[i] = list.size() == 4 ? list[i] : list.size() == 2 ? list[i % 2] : list[0];
}

// Base for layers that change only the shape. Row-major order stays the same, so the values are
// copied straight through; a derived class must give the output as many elements as the input. In
// a channels-last network the copied order is still channel-first.
class CopyLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    std::copy(src[0]->CpuData(), src[0]->CpuData() + src[0]->Size(), dst[0]->CpuData());
  }
};

// Sizes the network's input tensors from the declared shapes. The forward step is empty because
// the values are those already written into the tensors before the pass.
class InputLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  // Without this the base class would treat the declared NHWC shape as NCHW and permute it.
  bool KeepsLayout() const override { return true; }
  void ReshapeNchw(const Ptrs&, const Ptrs&, const Ptrs& dst) override {
    const auto& shapes = Param().input().shape();
    // Shapes beyond the number of outputs are ignored.
    Expect(shapes.size() >= dst.size(), Param(), "fewer shapes than outputs");
    for (size_t i = 0; i < dst.size(); ++i) {
      Expect(!shapes[i].dim().empty(), Param(), "empty shape");
      // Only four dimensions can be read as channels-last, so another rank drops the declared
      // format.
      TensorFormat format = shapes[i].dim().size() == 4 ? shapes[i].format() : TensorFormatNchw;
      dst[i]->Reshape(shapes[i].dim(), 0.0f, format);
    }
  }
  void ForwardNchw(const Ptrs&, const Ptrs&, const Ptrs&) override {}
};

// Publishes its single weight as a tensor. The copy is made while reshaping, because
// Tensor::Reshape overwrites the data with a fill value; afterwards the contents do not change, so
// the forward step has nothing to do.
class ConstLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  bool KeepsLayout() const override { return true; }
  void ReshapeNchw(const Ptrs&, const Ptrs&, const Ptrs& dst) override {
    Expect(Weight().size() == 1 && dst.size() == 1, Param(), "one weight and one output expected");
    const FloatTensor& value = Weight()[0];
    dst[0]->Reshape(value.Shape());
    std::copy(value.CpuData(), value.CpuData() + value.Size(), dst[0]->CpuData());
  }
  void ForwardNchw(const Ptrs&, const Ptrs&, const Ptrs&) override {}
};

// Computes a grouped convolution as a matrix product: the input patches are laid out as columns,
// and each output channel is one row of weights multiplied by them. The geometry and the scratch
// buffer are members set by ReshapeNchw, so one layer object cannot run two passes at the same
// time.
class ConvolutionLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const ConvolutionParam& p = Param().convolution();
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    Expect(src[0]->Count() == 4, Param(), "four-dimensional input expected");
    // The count is checked first, since the lines below index the weight list directly.
    Expect(Weight().size() == (p.biasTerm() ? 2u : 1u), Param(), "wrong number of weights");
    Pair(p.kernel(), _kernelY, _kernelX, Param(), "kernel");
    Pair(p.stride(), _strideY, _strideX, Param(), "stride");
    Pair(p.dilation(), _dilationY, _dilationX, Param(), "dilation");
    Pads(p.pad(), _pad, Param());
    _group = p.group();
    const Shape& s = src[0]->Shape();
    const Shape& w = Weight()[0].Shape();
    _inputs = s[1];
    // A weight of another rank gives 0 here, which avoids indexing its missing dimensions and is
    // then refused by the shape check on the weight.
    _outputs = w.size() == 4 ? w[0] : 0;
    Expect(_group > 0 && _inputs % _group == 0 && _outputs % _group == 0, Param(), "channels do not split into groups");
    // Weights are ordered output, input within the group, kernel row, kernel column. With 8 inputs
    // in 2 groups, the second dimension must be 4.
    Expect(w.size() == 4 && w[1] == _inputs / _group && w[2] == _kernelY && w[3] == _kernelX, Param(),
           "weight shape does not fit the input");
    Expect(p.outputNum() == 0 || p.outputNum() == _outputs, Param(), "outputNum differs from the weight");
    Expect(!p.biasTerm() || Weight()[1].Size() == _outputs, Param(), "bias size differs from the outputs");
    Expect(_strideY > 0 && _strideX > 0 && _dilationY > 0 && _dilationX > 0, Param(), "zero stride or dilation");
    _inH = s[2];
    _inW = s[3];
    // Dilation spreads the kernel: 3 taps at dilation 2 cover 2 * (3 - 1) + 1 = 5 pixels.
    const size_t extentY = _dilationY * (_kernelY - 1) + 1, extentX = _dilationX * (_kernelX - 1) + 1;
    // The sizes are unsigned, so without this check the subtraction below would wrap to a huge
    // output.
    Expect(_inH + _pad[0] + _pad[2] >= extentY && _inW + _pad[1] + _pad[3] >= extentX, Param(),
           "input smaller than the kernel");
    // Division rounds down, dropping a partial last step: input 224, pads 1 and 1, extent 3 and
    // stride 2 give 223 / 2 + 1 = 112.
    _outH = (_inH + _pad[0] + _pad[2] - extentY) / _strideY + 1;
    _outW = (_inW + _pad[1] + _pad[3] - extentX) / _strideX + 1;
    dst[0]->Reshape({s[0], _outputs, _outH, _outW});
    // The buffer holds the patches of one group of one image and is reused for the others.
    // ElementCount throws std::length_error before anything is allocated if the product is too
    // large.
    _columns.assign(FloatTensor::ElementCount({_inputs / _group, _kernelY, _kernelX, _outH, _outW}), 0.0f);
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const size_t groupInputs = _inputs / _group, groupOutputs = _outputs / _group;
    const size_t rows = groupInputs * _kernelY * _kernelX, area = _outH * _outW;
    const float* weight = Weight()[0].CpuData();
    const float* bias = Param().convolution().biasTerm() ? Weight()[1].CpuData() : nullptr;
    const size_t batch = src[0]->Axis(0);
    for (size_t n = 0; n < batch; ++n)
      for (size_t g = 0; g < _group; ++g) {
        // Groups are consecutive channel ranges, so each one is a contiguous block of the NCHW
        // image.
        const float* image = src[0]->CpuData() + (n * _inputs + g * groupInputs) * _inH * _inW;
        Im2Col(image, groupInputs);
        // The headers wrap existing memory without copying. The const_cast is needed because
        // cv::Mat takes a mutable pointer, though the product only reads the weights.
        cv::Mat a(static_cast<int>(groupOutputs), static_cast<int>(rows), CV_32F,
                  const_cast<float*>(weight + g * groupOutputs * rows));
        cv::Mat b(static_cast<int>(rows), static_cast<int>(area), CV_32F, _columns.data());
        cv::Mat c(static_cast<int>(groupOutputs), static_cast<int>(area), CV_32F,
                  dst[0]->CpuData() + (n * _outputs + g * groupOutputs) * area);
        // The destination already has the size and type of the product, so OpenCV fills the output
        // tensor in place; a mismatch would make it allocate separate memory and leave the tensor
        // unchanged.
        cv::gemm(a, b, 1.0, cv::noArray(), 0.0, c);
        // The product has one row per output channel, so each bias is added to a whole row,
        // indexed by the channel's position across all groups.
        if (bias)
          for (size_t o = 0; o < groupOutputs; ++o) c.row(static_cast<int>(o)) += bias[g * groupOutputs + o];
      }
  }

 private:
  // Lays out patches with one row per (channel, kernel row, kernel column) and one column per
  // output position. The three outer loops must keep the order of the weight's last three
  // dimensions, or weights would meet the wrong pixels.
  void Im2Col(const float* image, size_t channels) {
    float* out = _columns.data();
    for (size_t c = 0; c < channels; ++c)
      for (size_t ky = 0; ky < _kernelY; ++ky)
        for (size_t kx = 0; kx < _kernelX; ++kx)
          for (size_t oy = 0; oy < _outH; ++oy) {
            // Signed arithmetic is needed because padding puts positions before the image: with a
            // top pad of 1, the first kernel row at output row 0 reads row -1, which counts as
            // zero.
            const ptrdiff_t iy =
                static_cast<ptrdiff_t>(oy * _strideY + ky * _dilationY) - static_cast<ptrdiff_t>(_pad[0]);
            for (size_t ox = 0; ox < _outW; ++ox) {
              const ptrdiff_t ix =
                  static_cast<ptrdiff_t>(ox * _strideX + kx * _dilationX) - static_cast<ptrdiff_t>(_pad[1]);
              const bool inside =
                  iy >= 0 && iy < static_cast<ptrdiff_t>(_inH) && ix >= 0 && ix < static_cast<ptrdiff_t>(_inW);
              *out++ = inside ? image[(c * _inH + static_cast<size_t>(iy)) * _inW + static_cast<size_t>(ix)] : 0.0f;
            }
          }
  }

  size_t _kernelY = 1, _kernelX = 1, _strideY = 1, _strideX = 1, _dilationY = 1, _dilationX = 1;
  size_t _pad[4] = {0, 0, 0, 0};
  size_t _group = 1, _inputs = 0, _outputs = 0, _inH = 0, _inW = 0, _outH = 0, _outW = 0;
  std::vector<float> _columns;
};

class BatchNormLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1 && src[0]->Count() >= 2, Param(),
           "one input of two or more dimensions expected");
    Expect(Weight().size() == 4, Param(), "weights scale, bias, mean and variance expected");
    // Each of the four weights holds one value per channel.
    for (const auto& weight : Weight())
      Expect(weight.Size() == src[0]->Axis(1), Param(), "weight size differs from the channels");
    dst[0]->Reshape(src[0]->Shape());
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    // For two-dimensional input the range from axis 2 is empty and its product is 1, so fully
    // connected features take the same path as images.
    const size_t batch = src[0]->Axis(0), channels = src[0]->Axis(1), inner = src[0]->Size(2);
    const float *scale = Weight()[0].CpuData(), *bias = Weight()[1].CpuData();
    const float *mean = Weight()[2].CpuData(), *variance = Weight()[3].CpuData();
    const float* in = src[0]->CpuData();
    float* out = dst[0]->CpuData();
    for (size_t n = 0; n < batch; ++n)
      for (size_t c = 0; c < channels; ++c) {
        // Normalisation, scale and bias are folded into one multiply and add per value. Leaving
        // eps aside, scale 2, bias 1, mean 3 and variance 4 give k = 1 and b = -2, so 5 becomes 3,
        // the same as 2 * (5 - 3) / 2 + 1. The eps term keeps the root away from zero for a
        // constant channel.
        const float k = scale[c] / std::sqrt(variance[c] + Param().batchNorm().eps());
        const float b = bias[c] - mean[c] * k;
        for (size_t i = 0; i < inner; ++i, ++in, ++out) *out = *in * k + b;
      }
  }
};

// Applies a function object to each element independently, so it accepts any rank and keeps the
// shape. Op must be constructible from a LayerParam; it is built anew on each pass and reads its
// settings once, outside the loop.
template <class Op>
class UnaryLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    dst[0]->Reshape(src[0]->Shape());
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const Op op{Param()};
    const float* in = src[0]->CpuData();
    float* out = dst[0]->CpuData();
    for (size_t i = 0, size = src[0]->Size(); i < size; ++i) out[i] = op(in[i]);
  }
};

struct ReluOp {
  explicit ReluOp(const LayerParam& param) : slope(param.relu().negativeSlope()) {}
  // A slope of 0 is the plain rectifier; with 0.1, an input of -2 gives -0.2.
  float operator()(float x) const { return x > 0.0f ? x : x * slope; }
  float slope;
};

struct SigmoidOp {
  explicit SigmoidOp(const LayerParam&) {}
  // For strongly negative x the exponential overflows to infinity and the quotient becomes 0,
  // which is the correct limit.
  float operator()(float x) const { return 1.0f / (1.0f + std::exp(-x)); }
};

// Slides a window over each channel plane and keeps its maximum or average. ReshapeNchw resolves
// global pooling into an ordinary window, so the forward step has a single path for both forms.
class PoolingLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const PoolingParam& p = Param().pooling();
    Expect(src.size() == 1 && dst.size() == 1 && src[0]->Count() == 4, Param(), "one four-dimensional input expected");
    const Shape& s = src[0]->Shape();
    _inH = s[2];
    _inW = s[3];
    if (p.globalPooling()) {
      // A window as large as the image with no pads leaves a span of zero, hence one output value
      // per channel.
      _kernelY = _inH;
      _kernelX = _inW;
      _strideY = _strideX = 1;
      std::fill(_pad, _pad + 4, 0);
    } else {
      Pair(p.kernel(), _kernelY, _kernelX, Param(), "kernel");
      Pair(p.stride(), _strideY, _strideX, Param(), "stride");
      Pads(p.pad(), _pad, Param());
    }
    Expect(_strideY > 0 && _strideX > 0 && _kernelY > 0 && _kernelX > 0, Param(), "zero kernel or stride");
    // Guards the unsigned subtraction at the start of Out.
    Expect(_inH + _pad[0] + _pad[2] >= _kernelY && _inW + _pad[1] + _pad[3] >= _kernelX, Param(),
           "input smaller than the kernel");
    _outH = Out(_inH, _pad[0] + _pad[2], _kernelY, _strideY, _pad[0]);
    _outW = Out(_inW, _pad[1] + _pad[3], _kernelX, _strideX, _pad[1]);
    dst[0]->Reshape({s[0], s[1], _outH, _outW});
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const bool max = Param().pooling().method() == PoolingMethodTypeMax;
    const bool excludePad = Param().pooling().excludePad();
    const size_t planes = src[0]->Axis(0) * src[0]->Axis(1);
    const ptrdiff_t h = static_cast<ptrdiff_t>(_inH), w = static_cast<ptrdiff_t>(_inW);
    float* out = dst[0]->CpuData();
    for (size_t plane = 0; plane < planes; ++plane) {
      const float* image = src[0]->CpuData() + plane * _inH * _inW;
      for (size_t oy = 0; oy < _outH; ++oy)
        for (size_t ox = 0; ox < _outW; ++ox) {
          const ptrdiff_t y0 = static_cast<ptrdiff_t>(oy * _strideY) - static_cast<ptrdiff_t>(_pad[0]);
          const ptrdiff_t x0 = static_cast<ptrdiff_t>(ox * _strideX) - static_cast<ptrdiff_t>(_pad[1]);
          // With ceilMode the last window can reach past the padded image, so its end is clipped
          // there before its area is counted.
          const ptrdiff_t y1 =
              std::min<ptrdiff_t>(y0 + static_cast<ptrdiff_t>(_kernelY), h + static_cast<ptrdiff_t>(_pad[2]));
          const ptrdiff_t x1 =
              std::min<ptrdiff_t>(x0 + static_cast<ptrdiff_t>(_kernelX), w + static_cast<ptrdiff_t>(_pad[3]));
          const size_t padded = static_cast<size_t>((y1 - y0) * (x1 - x0));
          // The second clipping limits the loops to real pixels; padding is never read and adds
          // nothing to a maximum or a sum.
          const ptrdiff_t ys = std::max<ptrdiff_t>(y0, 0), xs = std::max<ptrdiff_t>(x0, 0);
          const ptrdiff_t ye = std::min(y1, h), xe = std::min(x1, w);
          // A maximum starts at the lowest finite float, so windows of negative values give their
          // true maximum and not 0.
          float value = max ? -std::numeric_limits<float>::max() : 0.0f;
          for (ptrdiff_t y = ys; y < ye; ++y)
            for (ptrdiff_t x = xs; x < xe; ++x) {
              const float v = image[y * w + x];
              value = max ? std::max(value, v) : value + v;
            }
          if (!max) {
            const size_t inside =
                static_cast<size_t>(std::max<ptrdiff_t>(ye - ys, 0) * std::max<ptrdiff_t>(xe - xs, 0));
            // For a 2 x 2 window on the corner of an image padded by 1, one of its 4 positions is
            // a real pixel. A pixel of 8 averages to 8 when pads are excluded and to 2 when they
            // count.
            const size_t count = excludePad ? inside : padded;
            // A window without counted positions gives 0 instead of dividing by zero.
            value = count ? value / static_cast<float>(count) : 0.0f;
          }
          *out++ = value;
        }
    }
  }

 private:
  // Rounds the number of steps down, or up with ceilMode. Input 5, kernel 2 and stride 2 give 2
  // outputs or 3. Input 3 with pads 1 and 1 would give 3 when rounded up, but the third window
  // starts at 4, not below 3 + 1, so 2 remain.
  size_t Out(size_t in, size_t pads, size_t kernel, size_t stride, size_t padBegin) const {
    const size_t span = in + pads - kernel;
    size_t out = (Param().pooling().ceilMode() ? (span + stride - 1) / stride : span / stride) + 1;
    // The last window must start inside the image or its leading pad.
    if (out > 1 && (out - 1) * stride >= in + padBegin) --out;
    return out;
  }

  size_t _kernelY = 1, _kernelX = 1, _strideY = 1, _strideX = 1;
  size_t _pad[4] = {0, 0, 0, 0};
  size_t _inH = 0, _inW = 0, _outH = 0, _outW = 0;
};

// Multiplies each batch item, taken as one flat vector, by the weight matrix. All dimensions after
// the first are joined, so an image needs no flatten layer before it; its values are taken in
// channel-first order.
class InnerProductLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const InnerProductParam& p = Param().innerProduct();
    Expect(src.size() == 1 && dst.size() == 1 && src[0]->Count() >= 2, Param(),
           "one input of two or more dimensions expected");
    Expect(Weight().size() == (p.biasTerm() ? 2u : 1u), Param(), "wrong number of weights");
    const Shape& w = Weight()[0].Shape();
    // The matrix is stored as outputs x inputs, where the inputs are the product of all dimensions
    // after the batch: (2, 8, 4, 4) needs a second dimension of 128.
    Expect(w.size() == 2 && w[1] == src[0]->Size(1), Param(), "weight shape does not fit the input");
    Expect(p.outputNum() == 0 || p.outputNum() == w[0], Param(), "outputNum differs from the weight");
    Expect(!p.biasTerm() || Weight()[1].Size() == w[0], Param(), "bias size differs from the outputs");
    dst[0]->Reshape({src[0]->Axis(0), w[0]});
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const int batch = static_cast<int>(src[0]->Axis(0));
    const int inputs = static_cast<int>(src[0]->Size(1));
    const int outputs = static_cast<int>(Weight()[0].Axis(0));
    cv::Mat a(batch, inputs, CV_32F, const_cast<float*>(src[0]->CpuData()));
    cv::Mat b(outputs, inputs, CV_32F, const_cast<float*>(Weight()[0].CpuData()));
    cv::Mat c(batch, outputs, CV_32F, dst[0]->CpuData());
    // The flag transposes the weight, so (batch x inputs) times (inputs x outputs) fills the
    // output rows in place.
    cv::gemm(a, b, 1.0, cv::noArray(), 0.0, c, cv::GEMM_2_T);
    if (Param().innerProduct().biasTerm()) {
      cv::Mat bias(1, outputs, CV_32F, const_cast<float*>(Weight()[1].CpuData()));
      for (int n = 0; n < batch; ++n) c.row(n) += bias;
    }
  }
};

// Turns the values along one axis into positive shares that sum to 1, separately for each position
// on the other axes. Values of one group lie inner elements apart, which is why the loops step by
// inner.
class SoftmaxLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    _axis = NormalAxis(Param().softmax().axis(), src[0]->Count(), Param());
    dst[0]->Reshape(src[0]->Shape());
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const size_t outer = src[0]->Size(0, static_cast<ptrdiff_t>(_axis)),
                 count = src[0]->Axis(static_cast<ptrdiff_t>(_axis));
    // When the axis is the last one, this range is empty and gives 1, so the values are adjacent.
    const size_t inner = src[0]->Size(static_cast<ptrdiff_t>(_axis) + 1);
    for (size_t o = 0; o < outer; ++o)
      for (size_t i = 0; i < inner; ++i) {
        const float* in = src[0]->CpuData() + o * count * inner + i;
        float* out = dst[0]->CpuData() + o * count * inner + i;
        // Subtracting the largest value leaves the result unchanged but keeps exponents at or
        // below 0. For 1000 and 999 the terms are 1 and about 0.37, giving 0.73 and 0.27, where
        // exp(1000) would overflow. For finite values the sum is at least 1.
        float top = -std::numeric_limits<float>::max();
        for (size_t k = 0; k < count; ++k) top = std::max(top, in[k * inner]);
        float sum = 0.0f;
        for (size_t k = 0; k < count; ++k) sum += (out[k * inner] = std::exp(in[k * inner] - top));
        for (size_t k = 0; k < count; ++k) out[k * inner] /= sum;
      }
  }

 private:
  size_t _axis = 1;
};

class ConcatLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(!src.empty() && dst.size() == 1, Param(), "inputs and one output expected");
    const size_t rank = src[0]->Count();
    _axis = NormalAxis(Param().concat().axis(), rank, Param());
    Shape shape = src[0]->Shape();
    // The joined dimension starts at zero and collects each input's size, while the others must
    // equal those of the first input.
    shape[_axis] = 0;
    for (const FloatTensor* tensor : src) {
      Expect(tensor->Count() == rank, Param(), "inputs of different ranks");
      for (size_t axis = 0; axis < rank; ++axis)
        Expect(axis == _axis || tensor->Axis(static_cast<ptrdiff_t>(axis)) == shape[axis], Param(),
               "input shapes differ off the axis");
      shape[_axis] += tensor->Axis(static_cast<ptrdiff_t>(_axis));
    }
    dst[0]->Reshape(shape);
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const ptrdiff_t axis = static_cast<ptrdiff_t>(_axis);
    // Everything before the axis is a run of outer blocks, and each input supplies one slice of
    // each. Joining (1, 2, 4, 4) and (1, 3, 4, 4) on axis 1 gives slices of 32 and 48 in blocks of
    // 80, with the second slice starting at 32.
    const size_t outer = dst[0]->Size(0, axis), total = dst[0]->Size(axis);
    size_t offset = 0;
    for (const FloatTensor* tensor : src) {
      const size_t block = tensor->Size(axis);
      for (size_t o = 0; o < outer; ++o)
        std::copy(tensor->CpuData() + o * block, tensor->CpuData() + (o + 1) * block,
                  dst[0]->CpuData() + o * total + offset);
      offset += block;
    }
  }

 private:
  size_t _axis = 1;
};

// Merges a range of neighbouring axes into one; the data copy is inherited.
class FlattenLayer : public CopyLayer {
 public:
  using CopyLayer::CopyLayer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    const Shape& s = src[0]->Shape();
    const size_t first = NormalAxis(Param().flatten().axis(), s.size(), Param());
    const size_t last = NormalAxis(Param().flatten().endAxis(), s.size(), Param());
    Expect(first <= last, Param(), "axis after endAxis");
    // Axes before and after the range are kept: (2, 3, 4, 5) with axis 1 and endAxis 2 becomes (2,
    // 12, 5), and with endAxis -1 it becomes (2, 60). The 1 added to last turns the inclusive end
    // into the exclusive one Size expects.
    Shape shape(s.begin(), s.begin() + static_cast<ptrdiff_t>(first));
    shape.push_back(src[0]->Size(static_cast<ptrdiff_t>(first), static_cast<ptrdiff_t>(last + 1)));
    shape.insert(shape.end(), s.begin() + static_cast<ptrdiff_t>(last + 1), s.end());
    dst[0]->Reshape(shape);
  }
};

// Gives the same values a new shape, resolving the 0 and -1 entries against the current input. The
// result is worked out anew on each reshape, so such entries follow a changed batch size.
class ReshapeLayer : public CopyLayer {
 public:
  using CopyLayer::CopyLayer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    const std::vector<int64_t>& wanted = Param().reshape().shape();
    Shape shape(wanted.size(), 1);
    ptrdiff_t inferred = -1;
    size_t known = 1;
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] == 0) {
        Expect(i < src[0]->Count(), Param(), "0 refers to a missing input dimension");
        shape[i] = src[0]->Axis(static_cast<ptrdiff_t>(i));
      } else if (wanted[i] == -1) {
        // Two unknown dimensions would have no unique solution.
        Expect(inferred < 0, Param(), "more than one -1");
        inferred = static_cast<ptrdiff_t>(i);
        continue;
      } else {
        Expect(wanted[i] > 0, Param(), "negative dimension");
        shape[i] = static_cast<size_t>(wanted[i]);
      }
      known *= shape[i];
    }
    const size_t size = src[0]->Size();
    if (inferred >= 0) {
      // A kept dimension can itself be 0, so known is tested before it is used as a divisor. Input
      // (2, 3, 4) with wanted {0, -1} has known 2 and size 24, giving (2, 12).
      Expect(known > 0 && size % known == 0, Param(), "size does not divide");
      shape[static_cast<size_t>(inferred)] = size / known;
    }
    // Catches fully specified shapes too, since the inherited copy writes as many values as the
    // input has.
    Expect(Count(shape) == size, Param(), "new shape has another size");
    dst[0]->Reshape(shape);
  }
};

// Reorders axes so that output axis i is input axis order[i]. The order refers to channel-first
// axes even in a channels-last network, because the base class transposes around this layer.
class PermuteLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    Expect(src.size() == 1 && dst.size() == 1, Param(), "one input and one output expected");
    const Shape& order = Param().permute().order();
    const Shape& s = src[0]->Shape();
    Expect(order.size() == s.size(), Param(), "order of another rank than the input");
    Shape sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, a permutation reads 0, 1, 2 and so on; a repeated or too large axis breaks that
    // sequence and never reaches the indexing below.
    for (size_t i = 0; i < sorted.size(); ++i) Expect(sorted[i] == i, Param(), "order is not a permutation");
    Shape shape(s.size());
    for (size_t i = 0; i < s.size(); ++i) shape[i] = s[order[i]];
    dst[0]->Reshape(shape);
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const Shape& order = Param().permute().order();
    const Shape& in = src[0]->Shape();
    const Shape& out = dst[0]->Shape();
    const size_t rank = in.size();
    Shape inStride(rank, 1), stride(rank), index(rank, 0);
    // Strides are built from the last axis backwards, then picked in output order. For input (1,
    // 3, 4, 5) they are 60, 20, 5, 1; with order {0, 2, 3, 1} the output is (1, 4, 5, 3) and its
    // strides are 60, 5, 1, 20.
    for (size_t i = rank; i-- > 1;) inStride[i - 1] = inStride[i] * in[i];
    for (size_t i = 0; i < rank; ++i) stride[i] = inStride[order[i]];
    const float* data = src[0]->CpuData();
    float* result = dst[0]->CpuData();
    for (size_t k = 0, size = dst[0]->Size(); k < size; ++k) {
      size_t offset = 0;
      for (size_t i = 0; i < rank; ++i) offset += index[i] * stride[i];
      result[k] = data[offset];
      // Counts like an odometer: the last index advances first, and one that reaches its limit
      // returns to 0 and carries to the axis before it. This matches the sequential writes to
      // result.
      for (size_t i = rank; i-- > 0;) {
        if (++index[i] < out[i]) break;
        index[i] = 0;
      }
    }
  }
};

// Combines two or more tensors of identical shape element by element; there is no broadcasting.
// The operation is folded from the first input onwards.
class EltwiseLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const EltwiseParam& p = Param().eltwise();
    Expect(src.size() >= 2 && dst.size() == 1, Param(), "two or more inputs and one output expected");
    for (const FloatTensor* tensor : src)
      Expect(tensor->Shape() == src[0]->Shape(), Param(), "inputs of different shapes");
    Expect(p.coefficients().empty() || p.coefficients().size() == src.size(), Param(),
           "one coefficient per input expected");
    // The first input is scaled before the switch whatever the operation, so coefficients for a
    // product, maximum or minimum are refused here.
    Expect(p.coefficients().empty() || p.operation() == EltwiseOperationTypeSum, Param(),
           "coefficients only for a sum");
    dst[0]->Reshape(src[0]->Shape());
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const EltwiseParam& p = Param().eltwise();
    float* out = dst[0]->CpuData();
    const size_t size = dst[0]->Size();
    for (size_t i = 0; i < size; ++i) {
      // An empty list acts as all ones. Coefficients {1, -1} turn the sum into a subtraction.
      float value = src[0]->CpuData()[i] * (p.coefficients().empty() ? 1.0f : p.coefficients()[0]);
      for (size_t k = 1; k < src.size(); ++k) {
        const float v = src[k]->CpuData()[i];
        switch (p.operation()) {
          case EltwiseOperationTypeSum:
            value += v * (p.coefficients().empty() ? 1.0f : p.coefficients()[k]);
            break;
          case EltwiseOperationTypeProduct:
            value *= v;
            break;
          case EltwiseOperationTypeMax:
            value = std::max(value, v);
            break;
          case EltwiseOperationTypeMin:
            value = std::min(value, v);
            break;
        }
      }
      out[i] = value;
    }
  }
};

// Single-shot detector output: box offsets, class confidences and prior boxes with their
// variances in; rows of (image, label, score, xmin, ymin, xmax, ymax) out. The output holds
// keepTopK rows per image; rows after the last detection hold -1.
class DetectionOutputLayer : public Layer<float> {
 public:
  using Layer<float>::Layer;

 protected:
  void ReshapeNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const DetectionOutputParam& p = Param().detectionOutput();
    Expect(src.size() == 3 && dst.size() == 1, Param(), "locations, confidences and priors expected");
    Expect(p.numClasses() > 0 && p.keepTopK() > 0, Param(), "numClasses and keepTopK must be positive");
    // The second dimension separates boxes from variances: all prior corners come first, then four
    // variances for each prior.
    Expect(src[2]->Count() == 3 && src[2]->Axis(1) == 2 && src[2]->Axis(2) % 4 == 0, Param(),
           "priors of shape (1, 2, 4 x count) expected");
    _priors = src[2]->Axis(2) / 4;
    _batch = src[0]->Axis(0);
    // Shared locations have one set of four offsets per prior; otherwise each prior has a set for
    // each class, background included.
    const size_t locClasses = p.shareLocation() ? 1 : p.numClasses();
    Expect(src[0]->Size() == _batch * _priors * 4 * locClasses, Param(), "location size does not fit the priors");
    Expect(src[1]->Axis(0) == _batch && src[1]->Size() == _batch * _priors * p.numClasses(), Param(),
           "confidence size does not fit the priors");
    // The number of rows is fixed ahead of the pass, whatever is detected: 2 images with keepTopK
    // 100 give (1, 1, 200, 7).
    dst[0]->Reshape({1, 1, _batch * static_cast<size_t>(p.keepTopK()), 7}, -1.0f);
  }

  void ForwardNchw(const Ptrs& src, const Ptrs&, const Ptrs& dst) override {
    const DetectionOutputParam& p = Param().detectionOutput();
    const size_t classes = p.numClasses();
    float* out = dst[0]->CpuData();
    // Rows are refilled on each pass, or detections left from an earlier one would show behind a
    // shorter list.
    std::fill(out, out + dst[0]->Size(), -1.0f);
    const float* prior = src[2]->CpuData();
    const float* variance = prior + _priors * 4;
    for (size_t n = 0; n < _batch; ++n) {
      // The batch divides the location size, as checked while reshaping, so this is the exact
      // start of image n for both location layouts.
      const float* loc = src[0]->CpuData() + n * src[0]->Size() / _batch;
      const float* conf = src[1]->CpuData() + n * _priors * classes;
      std::vector<Detection> kept;
      for (size_t c = 0; c < classes; ++c) {
        // Background confidences compete in the scores but never become detections. A label
        // outside the class range skips nothing.
        if (static_cast<int32_t>(c) == p.backgroundLabelId()) continue;
        std::vector<Detection> candidates;
        for (size_t i = 0; i < _priors; ++i)
          if (conf[i * classes + c] > p.confidenceThreshold()) {
            // Per-class offsets use the same (prior, class) position as the confidences, times
            // four.
            const float* offsets = loc + (p.shareLocation() ? i * 4 : (i * classes + c) * 4);
            candidates.push_back(Decode(prior + i * 4, variance + i * 4, offsets, c, conf[i * classes + c]));
          }
        // A stable sort keeps equal scores in prior order, so the result is repeatable.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Detection& a, const Detection& b) { return a.score > b.score; });
        // Cutting to the best topK before overlaps are compared bounds the pairwise work below.
        if (p.topK() >= 0 && candidates.size() > static_cast<size_t>(p.topK()))
          candidates.resize(static_cast<size_t>(p.topK()));
        std::vector<Detection> classKept;
        // Greedy suppression within one class: from the best score down, a box stays only if its
        // overlap with each box already kept is at most the threshold. Boxes of different classes
        // never suppress each other.
        for (const Detection& candidate : candidates) {
          bool keep = true;
          for (const Detection& other : classKept) keep = keep && Overlap(candidate.box, other.box) <= p.nmsThreshold();
          if (keep) classKept.push_back(candidate);
        }
        kept.insert(kept.end(), classKept.begin(), classKept.end());
      }
      // Over the limit, the best scores across all classes survive, then the list is sorted by
      // label again. That second sort is stable, so scores still fall within each label, the same
      // order an uncut list already has.
      if (kept.size() > static_cast<size_t>(p.keepTopK())) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Detection& a, const Detection& b) { return a.score > b.score; });
        kept.resize(static_cast<size_t>(p.keepTopK()));
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Detection& a, const Detection& b) { return a.label < b.label; });
      }
      // Each image owns a block of keepTopK rows, so a short list leaves a gap of -1 rows before
      // the next image; a reader must not stop at the first such row of a batch.
      float* row = out + n * static_cast<size_t>(p.keepTopK()) * 7;
      for (const Detection& detection : kept) {
        row[0] = static_cast<float>(n);
        row[1] = static_cast<float>(detection.label);
        row[2] = detection.score;
        std::copy(detection.box, detection.box + 4, row + 3);
        row += 7;
      }
    }
  }

 private:
  struct Detection {
    size_t label;
    float score;
    float box[4];
  };

  // Turns offsets relative to a prior into corner coordinates. Centres shift in units of the
  // prior's size and sizes scale by an exponential. For a prior from 0.2 to 0.4, variance 0.1 and
  // offset 1 move the centre from 0.3 to 0.32; a size offset of 0 keeps the width, giving 0.22 to
  // 0.42. Results are not clipped to the image.
  Detection Decode(const float* prior, const float* variance, const float* offsets) const {
    Detection d{};
    const bool encoded = Param().detectionOutput().varianceEncodedInTarget();
    const float pw = prior[2] - prior[0], ph = prior[3] - prior[1];
    const float pcx = (prior[0] + prior[2]) * 0.5f, pcy = (prior[1] + prior[3]) * 0.5f;
    // When the variances are already part of the offsets, a factor of 1 keeps them from being
    // applied twice.
    const float vx = encoded ? 1.0f : variance[0], vy = encoded ? 1.0f : variance[1];
    const float vw = encoded ? 1.0f : variance[2], vh = encoded ? 1.0f : variance[3];
    const float cx = vx * offsets[0] * pw + pcx, cy = vy * offsets[1] * ph + pcy;
    const float w = std::exp(vw * offsets[2]) * pw, h = std::exp(vh * offsets[3]) * ph;
    d.box[0] = cx - w * 0.5f;
    d.box[1] = cy - h * 0.5f;
    d.box[2] = cx + w * 0.5f;
    d.box[3] = cy + h * 0.5f;
    return d;
  }

  Detection Decode(const float* prior, const float* variance, const float* offsets, size_t label, float score) const {
    Detection d = Decode(prior, variance, offsets);
    d.label = label;
    d.score = score;
    return d;
  }

  // Intersection area over union area, from 0 for boxes that are apart or only touch to 1 for
  // equal ones. Boxes (0, 0, 2, 2) and (1, 0, 3, 2) share 2 of 4 + 4 - 2 = 6, about 0.33. The
  // early return also keeps two empty boxes from dividing 0 by 0.
  static float Overlap(const float* a, const float* b) {
    const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (w <= 0.0f || h <= 0.0f) return 0.0f;
    const float inter = w * h;
    const float areaA = (a[2] - a[0]) * (a[3] - a[1]), areaB = (b[2] - b[0]) * (b[3] - b[1]);
    return inter / (areaA + areaB - inter);
  }

  size_t _priors = 0, _batch = 0;
};
}  // namespace

// Builds the layer class for a parsed type. The new layer has its parameters but no weights yet;
// those are set separately before its first reshape.
template <>
std::shared_ptr<Layer<float>> CreateLayer<float>(const LayerParam& param, TensorFormat format) {
  switch (param.type()) {
    case LayerTypeInput:
      return std::make_shared<InputLayer>(param, format);
    case LayerTypeConst:
      return std::make_shared<ConstLayer>(param, format);
    case LayerTypeConvolution:
      return std::make_shared<ConvolutionLayer>(param, format);
    case LayerTypeBatchNorm:
      return std::make_shared<BatchNormLayer>(param, format);
    case LayerTypeRelu:
      return std::make_shared<UnaryLayer<ReluOp>>(param, format);
    case LayerTypeSigmoid:
      return std::make_shared<UnaryLayer<SigmoidOp>>(param, format);
    case LayerTypePooling:
      return std::make_shared<PoolingLayer>(param, format);
    case LayerTypeInnerProduct:
      return std::make_shared<InnerProductLayer>(param, format);
    case LayerTypeSoftmax:
      return std::make_shared<SoftmaxLayer>(param, format);
    case LayerTypeConcat:
      return std::make_shared<ConcatLayer>(param, format);
    case LayerTypeFlatten:
      return std::make_shared<FlattenLayer>(param, format);
    case LayerTypeReshape:
      return std::make_shared<ReshapeLayer>(param, format);
    case LayerTypePermute:
      return std::make_shared<PermuteLayer>(param, format);
    case LayerTypeEltwise:
      return std::make_shared<EltwiseLayer>(param, format);
    case LayerTypeDetectionOutput:
      return std::make_shared<DetectionOutputLayer>(param, format);
    // Unknown is listed in place of a default label, so compilers can warn when a new layer type
    // is not handled. It leaves the switch and ends in the exception below.
    case LayerTypeUnknown:
      break;
  }
  Fail(param, "unknown layer type");
}
}  // namespace Synet
