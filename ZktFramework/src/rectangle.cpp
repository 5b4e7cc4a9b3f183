/*
 * Keeps a copy of a rectangle's data and hands it out by value, so later changes to the host's
 * object do not show here.
 */
#include "ZktFramework/rectangle.h"

namespace ZKT8 {
namespace CollectionUtils {

Rectangle::Rectangle(const RectangleData& rectangle) : rectangle_(rectangle) {}

Rectangle::Rectangle(const IRectangle& hostRectangle) : rectangle_(hostRectangle.GetRectangle()) {}

const void* Rectangle::QueryContract(const char* contractName) const {
  // The cast is harmless because the other overload only compares names and converts the pointer.
  return const_cast<Rectangle*>(this)->QueryContract(contractName);
}

void* Rectangle::QueryContract(const char* contractName) {
  if (IsContractName<IContract>(contractName)) {
    return static_cast<IContract*>(this);
  }
  if (IsContractName<IRectangle>(contractName)) {
    return static_cast<IRectangle*>(this);
  }
  return nullptr;
}

RectangleData Rectangle::GetRectangle() const { return rectangle_; }

}  // namespace CollectionUtils
}  // namespace ZKT8
