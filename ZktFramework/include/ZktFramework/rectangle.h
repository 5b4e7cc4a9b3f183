#pragma once
// Our own copy of a host rectangle, offered through the host's rectangle interface.

#include "zkt8/geometry.h"

namespace ZKT8 {
namespace CollectionUtils {

class Rectangle : public IRectangle {
 public:
  explicit Rectangle(const RectangleData& rectangle);
  explicit Rectangle(const IRectangle& hostRectangle);

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  RectangleData GetRectangle() const override;

 private:
  RectangleData rectangle_;
};

}  // namespace CollectionUtils
}  // namespace ZKT8
