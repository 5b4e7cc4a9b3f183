/*
 * Tests the table of plate types and the functions that read it. The table is checked for
 * consistency first, then lookups by id, including ids outside it. After that come the two steps
 * that turn a classifier's scores into a type: filterPlateTypeScores rules out countries that are
 * not allowed, and bestScoreIndex picks the winner from what remains.
 */
#include "plates/plate_type_mapping.h"

#include <gtest/gtest.h>

#include <set>

namespace ZorvanNumbers {
namespace {

TEST(PlateTypeMappingTest, HoldsEightyEightTypesInIdOrder) {
  const std::vector<std::string> names = plateTypeNames();
  ASSERT_EQ(names.size(), 88u);
  EXPECT_EQ(names[0], "xx_1line");
  EXPECT_EQ(names[1], "xx_1line");
  EXPECT_EQ(names[13], "ru_1line");
  EXPECT_EQ(names[14], "ru_2line");
  EXPECT_EQ(names[87], "co_1line");

  int key = 0;
  std::set<PlateCountry> countries;
  // Keys must run 0, 1, 2 and so on without gaps, and each entry must repeat its own key.
  for (const auto& [id, info] : PlateTypeMapping) {
    EXPECT_EQ(id, key++);
    EXPECT_EQ(info.id, id);
    const std::string name = info.name;
    // Two letters and a six-character suffix; a wrong length ends the test before substr reads the
    // name.
    ASSERT_EQ(name.size(), 8u) << name;
    // The suffix names the line count and agrees with the two-line flag.
    EXPECT_EQ(name.substr(2), info.doubleLine ? "_2line" : "_1line") << name;
    countries.insert(info.country);
  }
  // Every country has a type; only MM lacks a one-line type.
  EXPECT_EQ(countries.size(), 51u);
}

TEST(PlateTypeMappingTest, LooksUpCountryAndLineCount) {
  struct Case {
    int id;
    PlateCountry country;
    bool doubleLine;
  };
  const Case cases[] = {
      {0, PlateCountry::NOT_NUMBER, false},
      {1, PlateCountry::XX, false},
      {2, PlateCountry::AM, false},
      {5, PlateCountry::BY, false},
      {13, PlateCountry::RU, false},
      {14, PlateCountry::RU, true},
      {25, PlateCountry::MM, true},
      {32, PlateCountry::UZ, true},
      {67, PlateCountry::KZ, true},
      {84, PlateCountry::BY, true},
      {87, PlateCountry::CO, false},
      // Outside the table: country 0, one line.
      {88, PlateCountry::AM, false},
      {-1, PlateCountry::AM, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plateTypeCountry(c.id), c.country) << c.id;
    EXPECT_EQ(plateTypeDoubleLine(c.id), c.doubleLine) << c.id;
  }
}

TEST(PlateTypeMappingTest, FilterKeepsAllowedCountriesAndNotAPlate) {
  // The pair order differs between the lists: class scores are (id, score), type scores are
  // (score, id).
  std::vector<std::pair<int, float>> classScores;
  classScores.reserve(88);
  // Scores cycle from 0 to 0.09 and stay above the -1 given to excluded types.
  for (int i = 0; i < 88; ++i) classScores.emplace_back(i, 0.01f * static_cast<float>(i % 10));
  std::vector<std::pair<float, int>> typeScores = {{5.0f, 99}};  // replaced, not appended to

  filterPlateTypeScores(typeScores, classScores, {PlateCountry::RU});

  ASSERT_EQ(typeScores.size(), classScores.size());
  for (int i = 0; i < 88; ++i) {
    EXPECT_EQ(typeScores[i].second, i);
    if (i == 0)
      EXPECT_FLOAT_EQ(typeScores[i].first, classScores[i].second + 0.0001f);
    else if (i == 13 || i == 14)
      EXPECT_FLOAT_EQ(typeScores[i].first, classScores[i].second);
    else
      EXPECT_FLOAT_EQ(typeScores[i].first, -1.0f) << i;
  }

  // Type 1 was excluded in the previous call; it passes once its own country is listed.
  filterPlateTypeScores(typeScores, classScores, {PlateCountry::XX});
  EXPECT_FLOAT_EQ(typeScores[1].first, classScores[1].second);

  filterPlateTypeScores(typeScores, {}, {PlateCountry::RU});
  EXPECT_TRUE(typeScores.empty());
}

TEST(PlateTypeMappingTest, BestScoreIndexPicksHighestScore) {
  // With nothing to choose from the answer is 1, not 0, the id of the not-a-plate type.
  EXPECT_EQ(bestScoreIndex({}), 1);
  // The result is the id stored with the score, 13, and not its position in the list, 2.
  const std::vector<std::pair<float, int>> scores = {{0.1f, 0}, {-1.0f, 1}, {0.7f, 13}, {0.2f, 14}};
  EXPECT_EQ(bestScoreIndex(scores), 13);
  // The first of equal best scores wins.
  EXPECT_EQ(bestScoreIndex({{0.5f, 20}, {0.5f, 21}}), 20);
}

}  // namespace
}  // namespace ZorvanNumbers
