/*
 * Lets layers written for channel-first data run in a channels-last network. Reshape builds
 * private NCHW tensors and pointer lists, has the derived layer set its shapes on them, and
 * publishes the output shapes in NHWC order. Forward relies on those lists: it transposes inputs
 * in, runs the layer and transposes outputs back, so Reshape must come first and again after any
 * shape change.
 */
#include "Synet/Layer.h"

namespace Synet {
namespace {
template <class T>
bool IsNhwc4(const Tensor<T>& tensor) {
  return tensor.Count() == 4 && tensor.Format() == TensorFormatNhwc;
}

// (N, H, W, C) data into an (N, C, H, W) tensor of the same values.
template <class T>
void NhwcToNchw(const Tensor<T>& src, Tensor<T>& dst) {
  const Shape& s = src.Shape();
  const size_t n = s[0], h = s[1], w = s[2], c = s[3];
  const T* in = src.CpuData();
  T* out = dst.CpuData();
  // Input is read in sequence and scattered: for shape (1, 2, 2, 3), y = 1, x = 0, k = 2 moves
  // element 8 to element 10.
  for (size_t b = 0; b < n; ++b)
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        for (size_t k = 0; k < c; ++k) out[((b * c + k) * h + y) * w + x] = *in++;
}

template <class T>
void NchwToNhwc(const Tensor<T>& src, Tensor<T>& dst) {
  const Shape& s = src.Shape();
  const size_t n = s[0], c = s[1], h = s[2], w = s[3];
  const T* in = src.CpuData();
  T* out = dst.CpuData();
  for (size_t b = 0; b < n; ++b)
    for (size_t k = 0; k < c; ++k)
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) out[((b * h + y) * w + x) * c + k] = *in++;
}
}  // namespace

template <class T>
void Layer<T>::Reshape(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst) {
  if (!Transposes()) {
    ReshapeNchw(src, buf, dst);
    return;
  }
  // The vectors get their final size before addresses are taken, since a later resize would leave
  // the stored pointers dangling.
  _srcNchw.assign(src.size(), Tensor());
  _srcPtrs.assign(src.size(), nullptr);
  for (size_t i = 0; i < src.size(); ++i) {
    if (IsNhwc4(*src[i])) {
      const Shape& s = src[i]->Shape();
      _srcNchw[i].Reshape({s[0], s[3], s[1], s[2]});
      _srcPtrs[i] = &_srcNchw[i];
    } else
      _srcPtrs[i] = src[i];
  }
  _dstNchw.assign(dst.size(), Tensor());
  _dstPtrs.assign(dst.size(), nullptr);
  for (size_t i = 0; i < dst.size(); ++i) _dstPtrs[i] = &_dstNchw[i];
  ReshapeNchw(_srcPtrs, buf, _dstPtrs);
  for (size_t i = 0; i < dst.size(); ++i) {
    // Only a four-dimensional result has channels to move; other ranks keep the shape the layer
    // gave them.
    const Shape& s = _dstNchw[i].Shape();
    if (s.size() == 4)
      dst[i]->Reshape({s[0], s[2], s[3], s[1]}, T(), TensorFormatNhwc);
    else
      dst[i]->Reshape(s, T(), TensorFormatNchw);
  }
}

template <class T>
void Layer<T>::Forward(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst) {
  if (!Transposes()) {
    ForwardNchw(src, buf, dst);
    return;
  }
  // A differing pointer marks an input that has a private NCHW copy, which must be refreshed on
  // each pass; the others are read directly.
  for (size_t i = 0; i < src.size(); ++i)
    if (_srcPtrs[i] != src[i]) NhwcToNchw(*src[i], _srcNchw[i]);
  ForwardNchw(_srcPtrs, buf, _dstPtrs);
  for (size_t i = 0; i < dst.size(); ++i) {
    if (IsNhwc4(*dst[i]))
      NchwToNhwc(_dstNchw[i], *dst[i]);
    else
      std::copy(_dstNchw[i].CpuData(), _dstNchw[i].CpuData() + _dstNchw[i].Size(), dst[i]->CpuData());
  }
}

template class Layer<float>;
}  // namespace Synet
