/*
 * Covers PlateResult as a value: which fields count for equality, what the accessors return, the
 * default state and what a move leaves behind. Equality skips label, corners and scores, so a test
 * that cares about those has to read them through the accessors.
 */
#include "api/plate_result.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

using namespace ZorvanNumbers;

namespace {

// The last corner contains the label, so readings with different labels also differ in their
// points. The one score is used for both reliability and quality.
PlateResult reading(std::uint64_t label, const std::string& text, ZNRect rect, bool inverse, float score = 0.5f) {
  return PlateResult(label, text, rect, {{1, 2}, {3, 4}, {5, 6}, {7, static_cast<int>(label)}}, inverse, score, score);
}

}  // namespace

TEST(PlateResult, ComparesTextRectAndInverseOnly) {
  const ZNRect rect{10, 20, 30, 40};
  const PlateResult base = reading(1, "A123BC77", rect, false, 0.1f);
  struct Case {
    const char* name;
    PlateResult other;
    bool equal;
  };
  // Just the first case must be equal, and it changes every ignored field at once. Each of the
  // others changes a single compared field, so a failure names the field that the comparison
  // missed.
  const Case cases[] = {
      {"other label, corners and scores", reading(99, "A123BC77", rect, false, 0.9f), true},
      {"inverse differs", reading(1, "A123BC77", rect, true, 0.1f), false},
      {"text differs", reading(1, "A123BC78", rect, false, 0.1f), false},
      {"text is a prefix", reading(1, "A123BC7", rect, false, 0.1f), false},
      {"x differs", reading(1, "A123BC77", ZNRect{11, 20, 30, 40}, false, 0.1f), false},
      {"y differs", reading(1, "A123BC77", ZNRect{10, 21, 30, 40}, false, 0.1f), false},
      {"width differs", reading(1, "A123BC77", ZNRect{10, 20, 31, 40}, false, 0.1f), false},
      {"height differs", reading(1, "A123BC77", ZNRect{10, 20, 30, 41}, false, 0.1f), false},
  };
  for (const Case& c : cases) {
    // Both orders are tried because equality has to be symmetric.
    EXPECT_EQ(base == c.other, c.equal) << c.name;
    EXPECT_EQ(c.other == base, c.equal) << c.name;
  }
}

TEST(PlateResult, ConstructorAndAccessorsKeepEveryField) {
  // The two scores differ, so swapping reliability and quality would show.
  const PlateResult r(42, "X001XX", ZNRect{1, 2, 3, 4}, {{5, 6}}, true, 0.25f, 0.75f);
  EXPECT_EQ(r.frameLabel(), 42u);
  EXPECT_EQ(r.text(), "X001XX");
  EXPECT_EQ(r.rect(), (ZNRect{1, 2, 3, 4}));
  ASSERT_EQ(r.points().size(), 1u);
  EXPECT_EQ(r.points()[0], (ZNPoint{5, 6}));
  EXPECT_TRUE(r.inverse());
  EXPECT_FLOAT_EQ(r.reliability(), 0.25f);
  EXPECT_FLOAT_EQ(r.quality(), 0.75f);
}

TEST(PlateResult, DefaultIsEmpty) {
  const PlateResult r;
  EXPECT_TRUE(r.text().empty());
  EXPECT_TRUE(r.points().empty());
  EXPECT_EQ(r.frameLabel(), 0u);
  EXPECT_FALSE(r.inverse());
}

TEST(PlateResult, MoveTakesTextAndPoints) {
  PlateResult source = reading(7, "A123BC77", ZNRect{1, 1, 1, 1}, false);
  const PlateResult moved(std::move(source));
  EXPECT_EQ(moved.text(), "A123BC77");
  EXPECT_EQ(moved.points().size(), 4u);
  // The source must end up empty, which is stricter than the valid but unspecified state the
  // standard promises for a moved-from std::string.
  EXPECT_TRUE(source.text().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.points().empty());

  PlateResult target;
  // moved is const and could only be copied from, so the move assignment gets a fresh object as
  // its source.
  PlateResult again = moved;
  target = std::move(again);
  EXPECT_EQ(target.text(), "A123BC77");
  EXPECT_TRUE(again.text().empty());  // NOLINT(bugprone-use-after-move)
}

TEST(PlateResult, SmallRecordsAreTriviallyCopyable) {
  EXPECT_TRUE(std::is_trivially_copyable_v<ZNRect>);
  EXPECT_TRUE(std::is_trivially_copyable_v<ZNPoint>);
  EXPECT_FALSE(ZNRect{} != ZNRect{});
}
