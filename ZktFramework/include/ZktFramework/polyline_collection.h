#pragma once
// The collection of polylines a detector keeps per polyline setting.

#include "ZktFramework/geometry_collection.h"
#include "ZktFramework/polyline.h"
#include "zkt8/geometry.h"

namespace ZKT8 {
namespace CollectionUtils {

using PolylineCollection = GeometryCollection<IPolylineEnumerator, Polyline, IPolyline>;

}  // namespace CollectionUtils
}  // namespace ZKT8
