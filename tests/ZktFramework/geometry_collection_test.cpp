/*
 * Checks the polyline, rectangle and polyline collection through the interfaces the host uses:
 * enumeration, copying a host polyline, and contract lookup by name. An enumerator starts before
 * its first element, where a polyline answers the point (-1, -1) and a collection answers null.
 * Passing the end of a non-empty one leaves its last element current until Reset.
 */
#include "ZktFramework/geometry_collection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZktFramework/polyline.h"
#include "ZktFramework/polyline_collection.h"
#include "ZktFramework/rectangle.h"
#include "zkt8_test/zkt8_test.h"

namespace {

using ZKT8::PolylinePoint;
using ZKT8::CollectionUtils::Polyline;
using ZKT8::CollectionUtils::PolylineCollection;
using ZKT8::CollectionUtils::Rectangle;

// Resets first, so the result does not depend on how far the polyline was enumerated before;
// afterwards it stands on its last point.
std::vector<PolylinePoint> Enumerate(ZKT8::IPolyline& polyline) {
  std::vector<PolylinePoint> points;
  polyline.Reset();
  while (polyline.MoveNext()) {
    points.push_back(polyline.GetCurrent());
  }
  return points;
}

// Exact comparison of doubles works here because the coordinates are copied and never calculated.
MATCHER_P2(PointIs, x, y, "") { return arg.x == x && arg.y == y; }

TEST(PolylineTest, EnumeratesItsPoints) {
  Polyline empty(0, false, {});
  EXPECT_FALSE(empty.MoveNext());
  EXPECT_THAT(empty.GetCurrent(), PointIs(-1.0, -1.0));

  Polyline three(7, true, {{1, 2}, {3, 4}, {5, 6}});
  EXPECT_TRUE(three.MoveNext());
  EXPECT_TRUE(three.MoveNext());
  EXPECT_TRUE(three.MoveNext());
  EXPECT_FALSE(three.MoveNext());
  // The failed MoveNext did not move past the last point.
  EXPECT_THAT(three.GetCurrent(), PointIs(5.0, 6.0));
  three.Reset();
  EXPECT_THAT(three.GetCurrent(), PointIs(-1.0, -1.0));
  EXPECT_EQ(three.GetIntAttribute(), 7);
  EXPECT_TRUE(three.GetBoolAttribute());
}

TEST(PolylineTest, CopiesTheWholeHostPolyline) {
  Zkt8Test::FakePolyline host({{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}, -3, true);
  host.MoveNext();
  host.MoveNext();  // partly enumerated already
  // The host stands on its second point, yet the copy gets all three, so the constructor has to
  // reset the host before reading it.
  Polyline copy(host);
  EXPECT_EQ(copy.GetIntAttribute(), -3);
  EXPECT_TRUE(copy.GetBoolAttribute());
  EXPECT_THAT(copy.GetCurrent(), PointIs(-1.0, -1.0));
  const std::vector<PolylinePoint> points = Enumerate(copy);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_THAT(points[0], PointIs(0.1, 0.2));
  EXPECT_THAT(points[2], PointIs(0.5, 0.6));
  // Copying uses the host's own enumeration and does not restore its former position.
  EXPECT_FALSE(host.MoveNext());  // left at its end
}

TEST(GeometryContractTest, AnswersItsOwnContractsOnly) {
  Polyline polyline(0, false, {});
  Rectangle rectangle(ZKT8::RectangleData{1, 2, 3, 4});
  PolylineCollection collection;
  // The cast gives the address of the interface sub-object, which is what QueryContract answers as
  // void*.
  EXPECT_EQ(polyline.QueryContract("struct ZKT8::IPolyline"), static_cast<ZKT8::IPolyline*>(&polyline));
  EXPECT_EQ(polyline.QueryContract("struct ZKT8::IContract"), static_cast<ZKT8::IContract*>(&polyline));
  EXPECT_EQ(polyline.QueryContract("struct ZKT8::IRectangle"), nullptr);
  // The trailing space shows that names are compared whole, not by prefix.
  EXPECT_EQ(polyline.QueryContract("struct ZKT8::IPolyline "), nullptr);
  EXPECT_EQ(polyline.QueryContract(nullptr), nullptr);
  EXPECT_EQ(static_cast<const Polyline&>(polyline).QueryContract("struct ZKT8::IPolyline"),
            static_cast<ZKT8::IPolyline*>(&polyline));
  EXPECT_EQ(rectangle.QueryContract("struct ZKT8::IRectangle"), static_cast<ZKT8::IRectangle*>(&rectangle));
  EXPECT_EQ(rectangle.QueryContract("struct ZKT8::IPolyline"), nullptr);
  EXPECT_EQ(collection.QueryContract("struct ZKT8::IPolylineEnumerator"),
            static_cast<ZKT8::IPolylineEnumerator*>(&collection));
  EXPECT_EQ(collection.QueryContract("struct ZKT8::IPolyline"), nullptr);
  EXPECT_EQ(ZKT8::QueryContractAs<ZKT8::IRectangle>(&rectangle)->GetRectangle().height, 4.0);
}

TEST(GeometryCollectionTest, EnumeratesInByteOrderOfIds) {
  PolylineCollection collection;
  collection.GetElements().emplace("b", Polyline(2, false, {}));
  collection.GetElements().emplace("a", Polyline(1, false, {}));
  collection.GetElements().emplace("10", Polyline(10, false, {}));
  collection.Reset();
  EXPECT_EQ(collection.GetCurrent(), nullptr);
  std::vector<int32_t> order;
  while (collection.MoveNext()) {
    order.push_back(collection.GetCurrent()->GetIntAttribute());
  }
  // Ids are ordered as text, not by insertion or number: "10" comes first because '1' sorts before
  // 'a'. The attributes 10, 1, 2 identify the elements "10", "a", "b".
  EXPECT_EQ(order, (std::vector<int32_t>{10, 1, 2}));
  EXPECT_FALSE(collection.MoveNext());
  ASSERT_NE(collection.GetCurrent(), nullptr);
  EXPECT_EQ(collection.GetCurrent()->GetIntAttribute(), 2);
}

TEST(GeometryCollectionTest, EmptyAndChangedCollections) {
  PolylineCollection collection;
  collection.Reset();
  EXPECT_FALSE(collection.MoveNext());
  EXPECT_EQ(collection.GetCurrent(), nullptr);

  // Filled without a reset: enumeration starts at the first element.
  collection.GetElements().emplace("x", Polyline(1, false, {}));
  collection.GetElements().emplace("y", Polyline(2, false, {}));
  ASSERT_TRUE(collection.MoveNext());
  // The pointer follows the element stored under "x", so it must not be used once that element is
  // erased.
  ZKT8::IPolyline* current = collection.GetCurrent();
  EXPECT_EQ(current->GetIntAttribute(), 1);
  // Replacing an element under the same id changes what the pointer shows.
  collection.GetElements().at("x") = Polyline(5, false, {});
  EXPECT_EQ(current->GetIntAttribute(), 5);
  // Erasing the current element does not lose the place.
  collection.GetElements().erase("x");
  // With "x" gone there is no current element, but the place is kept: the next MoveNext goes on to
  // "y" instead of starting over or ending.
  EXPECT_EQ(collection.GetCurrent(), nullptr);
  ASSERT_TRUE(collection.MoveNext());
  EXPECT_EQ(collection.GetCurrent()->GetIntAttribute(), 2);
}

}  // namespace
