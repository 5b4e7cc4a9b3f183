#pragma once
// Our own copy of a host polyline, offered through the host's polyline interface.

#include <cstdint>
#include <vector>

#include "zkt8/geometry.h"

namespace ZKT8 {
namespace CollectionUtils {

class Polyline : public IPolyline {
 public:
  // Copies both attributes and every point of the host polyline (from its start); leaves it at its end.
  explicit Polyline(IPolyline& hostPolyline);
  Polyline(int32_t intAttribute, bool boolAttribute, const std::vector<PolylinePoint>& points);

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  bool MoveNext() override;
  // (-1, -1) before the first point.
  PolylinePoint GetCurrent() const override;
  void Reset() override;
  int32_t GetIntAttribute() const override;
  bool GetBoolAttribute() const override;

 private:
  int32_t intAttribute_;
  bool boolAttribute_;
  std::vector<PolylinePoint> points_;
  int32_t cursor_ = -1;
};

}  // namespace CollectionUtils
}  // namespace ZKT8
