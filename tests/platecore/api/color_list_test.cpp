/*
 * Checks the twelve colour names and their order, and that each call returns its own vector:
 * changing an entry in one result does not show in the next.
 */
#include "api/color_list.h"

#include <gtest/gtest.h>

namespace ZorvanNumbers {
namespace {

TEST(ColorList, TwelveColoursUnknownFirstInNewVectors) {
  const std::vector<std::string> expected = {"Unknown", "Beige", "Yellow", "Blue",  "Purple", "Red",
                                             "Orange",  "Brown", "Green",  "White", "Black",  "Gray"};
  std::vector<std::string> first = getColorList();
  const std::vector<std::string> second = getColorList();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  first[0] = "changed";
  EXPECT_EQ(getColorList(), expected);
}

}  // namespace
}  // namespace ZorvanNumbers
