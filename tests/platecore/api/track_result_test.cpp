/*
 * Checks TrackResult and UnfinalizedTrack as values: accessors, the lookup of the best plate,
 * copying, moving, self-assignment and conversion to local wide text. threeReadings supplies the
 * plates, and track wraps them with fixed scores, country and type, so a test states just the
 * index and the texts that matter to it. expectSameTrack then compares two tracks through their
 * accessors. A conversion throws when a character is not in the chosen map.
 */
#include "api/track_result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>
#include <utility>

#include "api/unfinalized_track.h"

using namespace ZorvanNumbers;

namespace {

// The labels 1 to 3 identify the readings when a test asks which one was picked. Equality ignores
// labels, but the x of each rectangle differs too, so mixed-up readings also compare unequal.
std::vector<PlateResult> threeReadings() {
  return {PlateResult(1, "A123BC", ZNRect{0, 0, 10, 5}, {{0, 0}}, false, 0.1f, 0.1f),
          PlateResult(2, "A123BC", ZNRect{1, 0, 10, 5}, {{1, 0}}, false, 0.9f, 0.9f),
          PlateResult(3, "A128BC", ZNRect{2, 0, 10, 5}, {{2, 0}}, false, 0.2f, 0.2f)};
}

// The country is RU for every track built here, even one with an empty region, so a difference in
// local text between two tracks cannot come from the country.
TrackResult track(std::int32_t bestIndex, const std::string& full, const std::string& number, const std::string& region,
                  const std::vector<PlateResult>& plates = threeReadings()) {
  return TrackResult(5, plates, bestIndex, full, number, region, 0.8f, 0.6f, VehicleDirection::UPWARD, PlateCountry::RU,
                     true, RussianNumberType{1});
}

// plates and bestPlate go through PlateResult's equality, which skips label, corners and scores.
// Comparing bestPlate is what covers the stored index, as there is no accessor check for it. The
// float scores are compared exactly because a copy must not alter them.
void expectSameTrack(const TrackResult& a, const TrackResult& b) {
  EXPECT_EQ(a.trackId(), b.trackId());
  EXPECT_EQ(a.plates(), b.plates());
  EXPECT_EQ(a.bestPlate(), b.bestPlate());
  EXPECT_EQ(a.fullText(), b.fullText());
  EXPECT_EQ(a.number(), b.number());
  EXPECT_EQ(a.region(), b.region());
  EXPECT_EQ(a.reliability(), b.reliability());
  EXPECT_EQ(a.quality(), b.quality());
  EXPECT_EQ(a.vehicleDirection(), b.vehicleDirection());
  EXPECT_EQ(a.plateCountry(), b.plateCountry());
  EXPECT_EQ(a.doubleLine(), b.doubleLine());
  EXPECT_EQ(a.plateType(), b.plateType());
}

}  // namespace

TEST(TrackResult, AccessorsReturnWhatWasBuilt) {
  const TrackResult t = track(1, "A123BC77", "A123BC", "77");
  EXPECT_EQ(t.trackId(), 5);
  EXPECT_EQ(t.plates().size(), 3u);
  // Index 1 selects the second reading, whose label is 2.
  EXPECT_EQ(t.bestPlate().frameLabel(), 2u);
  EXPECT_EQ(t.fullText(), "A123BC77");
  EXPECT_EQ(t.number(), "A123BC");
  EXPECT_EQ(t.region(), "77");
  EXPECT_FLOAT_EQ(t.reliability(), 0.8f);
  EXPECT_FLOAT_EQ(t.quality(), 0.6f);
  EXPECT_EQ(t.vehicleDirection(), VehicleDirection::UPWARD);
  EXPECT_EQ(t.plateCountry(), PlateCountry::RU);
  EXPECT_TRUE(t.doubleLine());
  EXPECT_EQ(static_cast<int>(t.plateType()), 1);
}

TEST(TrackResult, BestPlateIsDefaultWithoutReadingsOrWithAStrayIndex) {
  const TrackResult defaults;
  EXPECT_EQ(defaults.trackId(), 0);
  EXPECT_TRUE(defaults.plates().empty());
  EXPECT_TRUE(defaults.fullText().empty());
  // With three readings the valid indexes are 0 to 2, so 3 and -1 both miss, and index 0 misses
  // when there are no readings. All of these must give an empty plate and not read outside the
  // vector.
  for (const TrackResult& t : {defaults, track(0, "X", "X", "", {}), track(3, "X", "X", ""), track(-1, "X", "X", "")}) {
    const PlateResult best = t.bestPlate();
    EXPECT_TRUE(best.text().empty());
    EXPECT_TRUE(best.points().empty());
  }
}

TEST(TrackResult, CopyOnlyRecordsCopyOnMove) {
  // A defaulted move that took over the strings and vectors would normally be noexcept. The trait
  // stays false while a move falls back to a copy, which allocates and can throw.
  static_assert(!std::is_nothrow_move_constructible_v<TrackResult>);
  static_assert(!std::is_nothrow_move_constructible_v<UnfinalizedTrack>);

  TrackResult source = track(1, "A123BC77", "A123BC", "77");
  // Copied before the move, so it holds the expected values whatever happens to source.
  const TrackResult reference = source;
  TrackResult moved(std::move(source));  // NOLINT(performance-move-const-arg): a copy-only move is under test
  // std::move is only a cast, and with a copying constructor behind it the source keeps all its
  // fields.
  expectSameTrack(source, reference);    // NOLINT(bugprone-use-after-move)
  TrackResult assigned;
  assigned = std::move(moved);        // NOLINT(performance-move-const-arg): a copy-only move is under test
  expectSameTrack(moved, reference);  // NOLINT(bugprone-use-after-move)
  expectSameTrack(assigned, reference);

  UnfinalizedTrack open(9, threeReadings(), "A123BC77", 0.5f, 0.4f, PlateCountry::KZ, false, RussianNumberType{0});
  UnfinalizedTrack openMoved(std::move(open));  // NOLINT(performance-move-const-arg): a copy-only move is under test
  // The unfinalized track follows the same rule and still has its three readings after being moved
  // from.
  EXPECT_EQ(open.plates().size(), 3u);          // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(open.fullText(), "A123BC77");
  EXPECT_EQ(openMoved.plates().size(), 3u);
}

TEST(TrackResult, SelfAssignmentKeepsEveryField) {
  TrackResult t = track(1, "A123BC77", "A123BC", "77");
  const TrackResult reference = t;
  TrackResult& alias = t;
  // An assignment that released its own strings or vector before copying would lose the data here.
  // Going through the alias avoids the warning compilers give for a plain t = t.
  t = alias;
  expectSameTrack(t, reference);

  UnfinalizedTrack open(9, threeReadings(), "A123BC77", 0.5f, 0.4f, PlateCountry::KZ, true, RussianNumberType{3});
  UnfinalizedTrack& openAlias = open;
  open = openAlias;
  // expectSameTrack takes TrackResult objects, so the fields of the unfinalized track are checked
  // one by one.
  EXPECT_EQ(open.trackId(), 9);
  EXPECT_EQ(open.plates().size(), 3u);
  EXPECT_EQ(open.fullText(), "A123BC77");
  EXPECT_FLOAT_EQ(open.reliability(), 0.5f);
  EXPECT_FLOAT_EQ(open.quality(), 0.4f);
  EXPECT_EQ(open.plateCountry(), PlateCountry::KZ);
  EXPECT_TRUE(open.doubleLine());
  EXPECT_EQ(static_cast<int>(open.plateType()), 3);
}

TEST(TrackResult, RegionPartPicksTheCharacterMapForAllThreeTexts) {
  // With a region the texts go through the Russian map: A, B, C come out Cyrillic.
  const TrackResult russian = track(0, "A123BC77", "A123BC", "77");
  EXPECT_EQ(russian.localFullText(), L"\u0410123\u0412\u042177");
  EXPECT_EQ(russian.localNumber(), L"\u0410123\u0412\u0421");
  EXPECT_EQ(russian.localRegion(), L"77");

  const TrackResult latin = track(0, "A123BC77", "A123BC", "");
  // The same text without a region stays Latin and is merely widened.
  EXPECT_EQ(latin.localFullText(), L"A123BC77");
  EXPECT_EQ(latin.localNumber(), L"A123BC");
  // An empty region converts to an empty string and does not throw.
  EXPECT_EQ(latin.localRegion(), L"");

  // D is no Russian plate letter: fine for a Latin track, refused for a Russian one.
  EXPECT_EQ(track(0, "D123", "D123", "").localFullText(), L"D123");
  // The region "77" selects the Russian map, and the D in the number alone is enough to make the
  // lookup fail.
  EXPECT_THROW(track(0, "D12377", "D123", "77").localNumber(), std::out_of_range);
}

TEST(TrackResult, LocalTextOutsideTheMapThrows) {
  // A lower-case letter, a space and a hyphen are each absent from the map, and one such character
  // refuses the whole text.
  for (const char* text : {"a123bc", "A123 BC", "A-123"}) {
    try {
      (void)track(0, text, text, "").localFullText();
      // Reached just when nothing was thrown. Unlike FAIL, ADD_FAILURE does not return, so the
      // remaining texts are still tried.
      ADD_FAILURE() << "no exception for " << text;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid map<K, T> key") << text;
    }
  }
}
