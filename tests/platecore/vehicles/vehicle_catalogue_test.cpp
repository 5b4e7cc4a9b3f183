/*
 * Pins down the contents of the two vehicle lists, one for quadrangle plates views and one for
 * rectangles, as tables whose row numbers matter. The parameterized tests run the same checks on
 * both lists: counts, order, spelling, repeated rows and independence of the returned vectors. The
 * plain tests then fix individual row numbers, compare the lists with each other and check how a
 * row is turned into text. Each test builds its lists anew, so none depends on another having run.
 * Adding, removing or moving a row means updating the expected sizes and indexes here.
 */
#include "api/vehicle_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ZorvanNumbers {
namespace {

using Rows = std::vector<VehicleInfo>;

std::int32_t cls(VehicleClassId id) { return static_cast<std::int32_t>(id); }

// Compares field by field, so a trailing blank or a different class makes two rows unequal.
bool sameRow(const VehicleInfo& a, const VehicleInfo& b) {
  return a.brand == b.brand && a.model == b.model && a.vehicleClass == b.vehicleClass;
}

// Brand, then model, byte by byte, a blank ranking as '_'.
std::string sortKey(std::string text) {
  // The underscore (0x5F) lies between the capitals and the small letters, while a real blank
  // (0x20) would sort before all of them.
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

bool inCatalogueOrder(const VehicleInfo& a, const VehicleInfo& b) {
  const std::string brandA = sortKey(a.brand), brandB = sortKey(b.brand);
  if (brandA != brandB) return brandA < brandB;
  // Equality is allowed because the lists contain repeated rows.
  return sortKey(a.model) <= sortKey(b.model);
}

// Returns the first match, so for repeated rows the next index holds the copy; -1 means absent and
// must be ruled out before indexing.
long indexOf(const Rows& rows, const std::string& brand, const std::string& model) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].brand == brand && rows[i].model == model) return static_cast<long>(i);
  }
  return -1;
}

// Expected figures for one list. perClass is indexed by the numeric class id and its entries add
// up to size; motorcycle is a row index.
struct ListCase {
  const char* name;
  Rows (*build)();
  std::size_t size;
  std::array<std::size_t, 6> perClass;
  std::size_t motorcycle;
};

// GoogleTest finds this overload by name and prints the case's name in failure messages instead of
// its raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class CatalogueList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CatalogueList, SizeAndRowsPerClass) {
  const ListCase& c = GetParam();
  const Rows rows = c.build();
  ASSERT_EQ(rows.size(), c.size);
  std::array<std::size_t, 6> perClass{};
  for (const VehicleInfo& row : rows) {
    // These must be assertions that stop the test, since the class is used as an array index just
    // below.
    ASSERT_GE(row.vehicleClass, 0);
    ASSERT_LE(row.vehicleClass, 5);
    ++perClass[static_cast<std::size_t>(row.vehicleClass)];
  }
  EXPECT_EQ(perClass, c.perClass);
}

TEST_P(CatalogueList, FirstAndLastRowsAndTheOnlyMotorcycle) {
  const ListCase& c = GetParam();
  const Rows rows = c.build();
  ASSERT_EQ(rows.size(), c.size);
  EXPECT_TRUE(sameRow(rows[0], {"Unknown", "Unknown", cls(VehicleClassId::Unknown)}));
  EXPECT_TRUE(sameRow(rows[1], {"Acura", "MDX", cls(VehicleClassId::Car)}));
  EXPECT_TRUE(sameRow(rows[c.motorcycle], {"Motorcycle", "Motorcycle", cls(VehicleClassId::Motorcycle)}));
  EXPECT_TRUE(sameRow(rows.back(), {"Zotye", "T600", cls(VehicleClassId::Car)}));
}

TEST_P(CatalogueList, RowsAfterTheFirstAreSortedWithBlankAsUnderscore) {
  const Rows rows = GetParam().build();
  // Starts at 2 because row 0, "Unknown", stands ahead of the sorted part; the first pair compared
  // is rows 1 and 2.
  for (std::size_t i = 2; i < rows.size(); ++i) {
    EXPECT_TRUE(inCatalogueOrder(rows[i - 1], rows[i]))
        << i << ": " << rows[i - 1].brandModel() << " / " << rows[i].brandModel();
  }
  // A blank sorts after digits and capitals and before small letters.
  EXPECT_LT(indexOf(rows, "BYD", "F3"), indexOf(rows, "Beifang Benchi", "BFC6123C"));
  // The keys are "RS6" and "RS_Q3", and '6' (0x36) is below '_'. Sorting on the plain blank would
  // reverse them.
  EXPECT_LT(indexOf(rows, "Audi", "RS6"), indexOf(rows, "Audi", "RS Q3"));
  EXPECT_LT(indexOf(rows, "Freightliner", "FLD SD"), indexOf(rows, "Freightliner", "FL Series"));
}

TEST_P(CatalogueList, TextsAreLettersDigitsAndBlanksKeptAsWritten) {
  const Rows rows = GetParam().build();
  for (const VehicleInfo& row : rows) {
    for (const std::string* text : {&row.brand, &row.model}) {
      ASSERT_FALSE(text->empty());
      for (char ch : *text) {
        const bool allowed =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ';
        ASSERT_TRUE(allowed) << '"' << *text << '"';
      }
    }
  }
  EXPECT_GE(indexOf(rows, "KIA", "Rio"), 0);
  EXPECT_GE(indexOf(rows, "SsangYong", "Kyron"), 0);
  EXPECT_GE(indexOf(rows, "HUMMER", "H2"), 0);
  EXPECT_GE(indexOf(rows, "MINI", "Cooper"), 0);
}

TEST_P(CatalogueList, EqualRowsStaySeparate) {
  const Rows rows = GetParam().build();
  const long golf = indexOf(rows, "Volkswagen", "Golf");
  ASSERT_GE(golf, 0);
  // The repeated row must be kept: dropping it as a duplicate would shift every later index by
  // one.
  EXPECT_TRUE(sameRow(rows[golf + 1], rows[golf]));
  EXPECT_EQ(rows[golf + 2].model, "Jetta");
  // A trailing blank makes a model of its own.
  for (const char* model : {"Grand Vitara", "Swift"}) {
    const long plain = indexOf(rows, "Suzuki", model);
    ASSERT_GE(plain, 0) << model;
    // "Swift" is a prefix of the key "Swift_", so the variant with the blank comes directly after
    // the plain one.
    EXPECT_EQ(rows[plain + 1].model, std::string(model) + " ");
  }
}

TEST_P(CatalogueList, CallsReturnEqualIndependentVectors) {
  const ListCase& c = GetParam();
  Rows first = c.build();
  const Rows second = c.build();
  ASSERT_EQ(first.size(), second.size());
  // Changes and then frees the first vector; if calls shared storage, the later comparison of
  // second and third would show it.
  first[0].brand = "changed";
  first.clear();
  first.shrink_to_fit();
  const Rows third = c.build();
  ASSERT_EQ(third.size(), second.size());
  for (std::size_t i = 0; i < second.size(); ++i) ASSERT_TRUE(sameRow(second[i], third[i])) << i;
  EXPECT_EQ(second[0].brand, "Unknown");
}

// The class counts add up to the sizes: 1 + 881 + 149 + 89 + 68 + 1 = 1189 and 1 + 1117 + 149 + 89
// + 77 + 1 = 1434.
INSTANTIATE_TEST_SUITE_P(
    Lists, CatalogueList,
    ::testing::Values(ListCase{"Quadrangle", getPossibleVehiclesListOnQuadrangle, 1189, {1, 881, 149, 89, 68, 1}, 684},
                      ListCase{"Rect", getPossibleVehiclesListOnRect, 1434, {1, 1117, 149, 89, 77, 1}, 844}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(VehicleCatalogue, NamedIndexesOfEachList) {
  const Rows quadrangle = getPossibleVehiclesListOnQuadrangle();
  const Rows rect = getPossibleVehiclesListOnRect();
  // Points at the local lists above, so both must outlive the table.
  struct Named {
    const Rows* rows;
    std::size_t index;
    VehicleInfo row;
  };
  const Named named[] = {
      {&quadrangle, 181, {"Derways", "Plutus", cls(VehicleClassId::Car)}},
      {&quadrangle, 1105, {"Volkswagen", "Golf", cls(VehicleClassId::Car)}},
      {&quadrangle, 1106, {"Volkswagen", "Golf", cls(VehicleClassId::Car)}},
      {&rect, 228, {"Derways", "Aurora", cls(VehicleClassId::Car)}},
      {&rect, 1343, {"Volkswagen", "Golf", cls(VehicleClassId::Car)}},
      {&rect, 1344, {"Volkswagen", "Golf", cls(VehicleClassId::Car)}},
      {&rect, 1097, {"Subaru", "Impreza WRX", cls(VehicleClassId::Car)}},
      {&rect, 1098, {"Subaru", "Impreza WRX", cls(VehicleClassId::Car)}},
  };
  for (const Named& n : named) {
    ASSERT_LT(n.index, n.rows->size());
    EXPECT_TRUE(sameRow((*n.rows)[n.index], n.row)) << n.index << ": " << (*n.rows)[n.index].brandModel();
  }
  // Derways has a single row in each list; Subaru's duplicate is in the rectangle list only.
  EXPECT_EQ(quadrangle[182].brand, "Dodge");
  EXPECT_EQ(rect[229].brand, "Dodge");
  EXPECT_EQ(indexOf(quadrangle, "Derways", "Aurora"), -1);
  EXPECT_EQ(indexOf(rect, "Derways", "Plutus"), -1);
  // The first match is followed at once by another model, so there is no second copy. Were the row
  // absent, -1 + 1 would read row 0, whose model "Unknown" also fails the check.
  EXPECT_EQ(quadrangle[indexOf(quadrangle, "Subaru", "Impreza WRX") + 1].model, "Impreza XV");
}

TEST(VehicleCatalogue, RectangleListExtendsTheQuadrangleListInOrder) {
  const Rows quadrangle = getPossibleVehiclesListOnQuadrangle();
  const Rows rect = getPossibleVehiclesListOnRect();
  // Walk both lists: every quadrangle row but Derways "Plutus" appears in the
  // rectangle list in the same relative order.
  std::size_t r = 0, matched = 0;
  for (const VehicleInfo& row : quadrangle) {
    if (row.brand == "Derways" && row.model == "Plutus") continue;
    while (r < rect.size() && !sameRow(rect[r], row)) ++r;
    ASSERT_LT(r, rect.size()) << "missing " << row.brandModel();
    // Steps past the matched row so that it is used once: the two equal Golf rows need two rows in
    // the rectangle list.
    ++r;
    ++matched;
  }
  EXPECT_EQ(matched, 1188u);
  // 1189 rows less the skipped one leave 1188 matches, and 1434 - 1188 = 246 rows exist only in
  // the rectangle list.
  EXPECT_EQ(rect.size() - matched, 246u);

  std::set<std::string> quadrangleBrands, rectOnlyBrands;
  for (const VehicleInfo& row : quadrangle) quadrangleBrands.insert(row.brand);
  for (const VehicleInfo& row : rect) {
    if (!quadrangleBrands.count(row.brand)) rectOnlyBrands.insert(row.brand);
  }
  // Comparing whole sets catches a missing brand as well as an unexpected one.
  EXPECT_EQ(rectOnlyBrands, (std::set<std::string>{"Buick", "Huanghai", "LuAZ", "Mahindra", "ShuangHuan", "XinKai"}));
}

TEST(VehicleInfoBrandModel, JoinsBrandAndModelWithOneBlank) {
  const Rows rect = getPossibleVehiclesListOnRect();
  // The trailing blank is part of the name and selects the variant row, which shows that joining
  // does not trim it.
  const long vitara = indexOf(rect, "Suzuki", "Grand Vitara ");
  ASSERT_GE(vitara, 0);
  const struct {
    VehicleInfo info;
    const char* expected;
  } cases[] = {
      {rect[0], "Unknown Unknown"},
      {rect[vitara], "Suzuki Grand Vitara "},
      {{"Alfa Romeo", "Giulietta", cls(VehicleClassId::Car)}, "Alfa Romeo Giulietta"},
      {{"", "", cls(VehicleClassId::Truck)}, " "},
  };
  // The case with two empty texts still expects one blank, so the separator is added
  // unconditionally.
  for (const auto& c : cases) EXPECT_EQ(c.info.brandModel(), c.expected);
}

}  // namespace
}  // namespace ZorvanNumbers
