/*
 * Reads a polyline and a set of polylines through the plug-in's contract interfaces: properties by
 * name, points and polylines by a forward cursor. A cursor starts before its first element, so
 * MoveNext has to succeed before GetCurrent gives one. The set and each polyline in it have
 * cursors of their own, which are reset separately.
 */
#include "host_polyline.h"

#include <gtest/gtest.h>

namespace ZorvanHost {
namespace {

TEST(HostPolyline, IdIsReadWithTheTwoCallProtocol) {
  HostPolyline polyline("zone-12", {{0.1, 0.2}, {0.3, 0.4}});
  const auto* properties = ZKT8::QueryContractAs<ZKT8::IPropertiesGetter>(
      static_cast<ZKT8::IContract*>(static_cast<ZKT8::IPolyline*>(&polyline)));
  ASSERT_NE(properties, nullptr);

  uint32_t size = 0;
  // A null buffer only asks for the size: "zone-12" has 7 characters, and no terminating zero is
  // counted.
  EXPECT_EQ(properties->GetValue("id", nullptr, &size), ZKT8::BufferTooSmall);
  EXPECT_EQ(size, 7u);
  char small[3];
  size = sizeof small;
  EXPECT_EQ(properties->GetValue("id", small, &size), ZKT8::BufferTooSmall);
  EXPECT_EQ(size, 7u);
  std::string id(7, '\0');
  // size still holds the 7 stored by the refused call, so it gives this buffer's true capacity.
  EXPECT_EQ(properties->GetValue("id", id.data(), &size), ZKT8::Ok);
  EXPECT_EQ(id, "zone-12");
  EXPECT_EQ(properties->GetValue("colour", id.data(), &size), ZKT8::InvalidArgument);

  bool alive = false;
  EXPECT_EQ(properties->GetValue("is_alive", &alive), ZKT8::Ok);
  EXPECT_TRUE(alive);
  EXPECT_EQ(properties->GetValue("id", &alive), ZKT8::InvalidArgument);
}

TEST(HostPolyline, PolylinesAndSetsEnumerateInOrderAndReset) {
  PolylineSet set;
  set.Add(std::make_unique<HostPolyline>("1", std::vector<ZKT8::PolylinePoint>{{0.0, 0.0}, {1.0, 0.5}}));
  set.Add(std::make_unique<HostPolyline>("2", std::vector<ZKT8::PolylinePoint>{{0.5, 0.5}, {0.5, 1.0}}, false));
  EXPECT_EQ(set.GetCurrent(), nullptr);
  // The second pass shows that both levels rewind: without the inner Reset the polylines would
  // still stand where the first pass left them.
  for (int pass = 0; pass < 2; ++pass) {
    set.Reset();
    std::vector<std::pair<double, double>> points;
    std::vector<bool> alive;
    while (set.MoveNext()) {
      ZKT8::IPolyline* polyline = set.GetCurrent();
      alive.push_back(polyline->GetBoolAttribute());
      polyline->Reset();
      while (polyline->MoveNext()) {
        points.emplace_back(polyline->GetCurrent().x, polyline->GetCurrent().y);
      }
    }
    EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {1.0, 0.5}, {0.5, 0.5}, {0.5, 1.0}}));
    EXPECT_EQ(alive, (std::vector<bool>{true, false}));
  }
}

}  // namespace
}  // namespace ZorvanHost
