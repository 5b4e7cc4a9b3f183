/*
 * Copies a host polyline, or a given list of points, into its own vector and offers it through the
 * same cursor interface. After Reset the cursor stands before the first point, so MoveNext must
 * succeed before GetCurrent gives a real one.
 */
#include "ZktFramework/polyline.h"

namespace ZKT8 {
namespace CollectionUtils {

Polyline::Polyline(IPolyline& hostPolyline)
    : intAttribute_(hostPolyline.GetIntAttribute()), boolAttribute_(hostPolyline.GetBoolAttribute()) {
  // The host's cursor may stand anywhere; without this, points before it would be lost.
  hostPolyline.Reset();
  while (hostPolyline.MoveNext()) {
    points_.push_back(hostPolyline.GetCurrent());
  }
}

Polyline::Polyline(int32_t intAttribute, bool boolAttribute, const std::vector<PolylinePoint>& points)
    : intAttribute_(intAttribute), boolAttribute_(boolAttribute), points_(points) {}

const void* Polyline::QueryContract(const char* contractName) const {
  return const_cast<Polyline*>(this)->QueryContract(contractName);
}

void* Polyline::QueryContract(const char* contractName) {
  if (IsContractName<IContract>(contractName)) {
    return static_cast<IContract*>(this);
  }
  if (IsContractName<IPolyline>(contractName)) {
    return static_cast<IPolyline*>(this);
  }
  return nullptr;
}

bool Polyline::MoveNext() {
  // The size is cast before the subtraction: an empty list gives -1 < -1, which is false, where an
  // unsigned size would wrap.
  if (cursor_ < static_cast<int32_t>(points_.size()) - 1) {
    ++cursor_;
    return true;
  }
  return false;
}

PolylinePoint Polyline::GetCurrent() const {
  if (cursor_ < 0) {
    return PolylinePoint{-1.0, -1.0};
  }
  return points_[static_cast<size_t>(cursor_)];
}

void Polyline::Reset() { cursor_ = -1; }

int32_t Polyline::GetIntAttribute() const { return intAttribute_; }

bool Polyline::GetBoolAttribute() const { return boolAttribute_; }

}  // namespace CollectionUtils
}  // namespace ZKT8
