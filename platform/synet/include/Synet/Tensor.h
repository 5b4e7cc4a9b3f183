#pragma once

#include "Synet/Common.h"

#include <stdexcept>

namespace Synet {
// A dense tensor in row-major order of its own shape; the format says how a 4-D shape is read.
template <class T>
class Tensor {
 public:
  Tensor() = default;
  explicit Tensor(const String& name) : _name(name) {}

  const String& Name() const { return _name; }
  void SetName(const String& name) { _name = name; }

  const Synet::Shape& Shape() const { return _shape; }
  TensorFormat Format() const { return _format; }
  size_t Count() const { return _shape.size(); }

  // Dimension of an axis; negative axes count from the end.
  size_t Axis(ptrdiff_t axis) const { return _shape.at(Index(axis)); }

  // Product of the dimensions from startAxis up to (not including) endAxis.
  size_t Size(ptrdiff_t startAxis = 0) const { return Size(startAxis, static_cast<ptrdiff_t>(_shape.size())); }
  size_t Size(ptrdiff_t startAxis, ptrdiff_t endAxis) const {
    size_t size = 1;
    for (size_t axis = Index(startAxis), end = endAxis < 0 ? Index(endAxis) : static_cast<size_t>(endAxis); axis < end;
         ++axis)
      size *= _shape[axis];
    return size;
  }

  // Throws std::length_error, before allocating, for a shape of more than MaxSize() elements.
  void Reshape(const Synet::Shape& shape, const T& value = T(), TensorFormat format = TensorFormatNchw) {
    const size_t size = ElementCount(shape);
    _shape = shape;
    _format = format;
    _data.assign(size, value);
  }

  // The largest tensor the stand-in makes: 2^28 elements (1 GiB of floats).
  static constexpr size_t MaxSize() { return size_t(1) << 28; }

  // The number of elements of a shape; throws std::length_error above MaxSize().
  static size_t ElementCount(const Synet::Shape& shape) {
    size_t size = 1;
    for (size_t dim : shape) {
      if (dim != 0 && size > MaxSize() / dim)
        throw std::length_error("Synet::Tensor: shape of more than 2^28 elements");
      size *= dim;
    }
    return size;
  }

  T* CpuData() { return _data.data(); }
  const T* CpuData() const { return _data.data(); }
  T* CpuData(const Synet::Shape& index) { return _data.data() + Offset(index); }
  const T* CpuData(const Synet::Shape& index) const { return _data.data() + Offset(index); }

  size_t Offset(const Synet::Shape& index) const {
    if (index.size() > _shape.size()) throw std::out_of_range("Synet::Tensor: index of too many dimensions");
    size_t offset = 0;
    for (size_t axis = 0; axis < _shape.size(); ++axis)
      offset = offset * _shape[axis] + (axis < index.size() ? index[axis] : 0);
    return offset;
  }

 private:
  size_t Index(ptrdiff_t axis) const {
    ptrdiff_t count = static_cast<ptrdiff_t>(_shape.size());
    ptrdiff_t index = axis < 0 ? axis + count : axis;
    if (index < 0 || index > count) throw std::out_of_range("Synet::Tensor: axis out of range");
    return static_cast<size_t>(index);
  }

  String _name;
  Synet::Shape _shape;
  TensorFormat _format = TensorFormatNchw;
  std::vector<T> _data;
};
}  // namespace Synet
