/*
 * Checks how the readings collected in one track become a single result. A consensus text and a
 * plate type are chosen, then the text is tested for content, length, number of readings,
 * repetition and layout before the result is filled. The status is 1 for success, 2 for a repeated
 * text, 3 for an empty one, 4 for a bad length, 5 for a bad layout and 6 for too few readings. The
 * list of recent texts is state that passes from call to call, since a success adds its text. Open
 * tracks and tracks that merely moved have their own paths, tested at the end.
 */
#include "plates/track_finalizer.h"

#include <gtest/gtest.h>

#include "plate_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing::makePlate;
using testing::makeTrack;
using testing::typeScoresFavouring;

// Builds one reading per text, each 10 px below the one before, all with the same confidence and
// favoured type. Four readings thus travel 30 px, which still gives no direction.
PlateTrack trackOf(const std::vector<std::string>& texts, int type = 13, float confidence = 0.9f) {
  std::vector<RecognizedPlate> plates;
  for (size_t i = 0; i < texts.size(); ++i) {
    plates.push_back(makePlate(texts[i], {960.0f, 500.0f + 10.0f * static_cast<float>(i)}, confidence));
    plates.back().typeScores = typeScoresFavouring(type);
  }
  return makeTrack(plates);
}

// Takes the track by value, so the caller's track stays as it was. With the minimum of 1 passed
// here, a single reading is refused with 6 and two are enough.
int finalize(PlateTrack track, RecentTexts& recent, TrackResult* out = nullptr) {
  TrackResult result;
  const int status = finalizeTrack(track, result, recent, 1);
  if (out != nullptr) *out = result;
  return status;
}

TEST(ConsensusTextTest, MostCentralOfTheSevenMostConfident) {
  EXPECT_EQ(chooseConsensusText(trackOf({"K123MX77", "K128MX77", "K123MX77"})), "K123MX77");
  EXPECT_EQ(chooseConsensusText(PlateTrack()), "");

  // Ten unsure readings would outvote seven confident ones if all took part.
  std::vector<RecognizedPlate> plates;
  plates.reserve(17);
  for (int i = 0; i < 10; ++i) plates.push_back(makePlate("K123MX77", {960, 500}, 0.5f));
  for (int i = 0; i < 7; ++i) plates.push_back(makePlate("K999MX77", {960, 500}, 0.9f));
  EXPECT_EQ(chooseConsensusText(makeTrack(plates)), "K999MX77");

  // Equal sums: the more confident reading wins.
  PlateTrack tie = makeTrack({makePlate("AAAAA", {0, 0}, 0.5f), makePlate("BBBBB", {0, 0}, 0.8f)});
  // With two readings each is compared only with the other, so their sums are equal and 0.8 beats
  // 0.5.
  EXPECT_EQ(chooseConsensusText(tie), "BBBBB");
}

TEST(PlateTypeVoteTest, SumsScoresPerType) {
  PlateTrack track = trackOf({"A123BC77", "A123BC77", "A123BC77"}, 13);
  track.candidates()[0].typeScores = typeScoresFavouring(14, 0.95f);
  track.candidates()[1].typeScores = typeScoresFavouring(14, 0.95f);
  // Type 14 has 0.95 + 0.95 = 1.9 from two readings against one reading for 13.
  EXPECT_EQ(voteTrackPlateType(track), 14);
  // By number of readings 14 would still win two to one. One score of 1.9 turns the vote, so it is
  // scores that are added up.
  track.candidates()[2].typeScores = typeScoresFavouring(13, 1.9f);
  EXPECT_EQ(voteTrackPlateType(track), 13);

  PlateTrack tie = trackOf({"A"});
  tie.candidates()[0].typeScores = {{0.4f, 5}, {0.4f, 13}};
  // On equal sums type 5 wins, which is both the lower number and the first listed.
  EXPECT_EQ(voteTrackPlateType(tie), 5);

  PlateTrack none = trackOf({"A123BC77"});
  none.candidates()[0].typeScores.clear();
  // Without any scores the vote falls back to type 1.
  EXPECT_EQ(voteTrackPlateType(none), 1);
}

TEST(LayoutChecksTest, RussianSplit) {
  // The number is the index at which the region starts: K123MX77 splits at 6 into K123MX and 77.
  // Letters matter as well as the mask: 123CD456 splits at 6 into 123CD4 and 56, but 123KM456 at 5
  // into 123KM and 456. Texts that fit no plate still get an index, such as 1 for 77777.
  const std::pair<const char*, int> cases[] = {
      {"K123MX77", 6}, {"K123MX777", 6}, {"123CD456", 6}, {"123KM456", 5}, {"AB12345", 5},
      {"AB123456", 6}, {"AB1234567", 6}, {"A123456", 5},  {"A1234567", 5}, {"123A45678", 7},
      {"77777", 1},    {"A", 1},         {"ABCDE", 5},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(russianRegionSplit(text), n) << text;
}

TEST(LayoutChecksTest, MaskTables) {
  struct Case {
    // A function pointer lets one table drive several checks of the same signature.
    bool (*check)(const std::string&);
    const char* text;
    bool valid;
  };
  // The length rows sit on both edges of the range: 5 and 10 characters pass, 4 and 11 fail.
  const Case cases[] = {
      {isValidPlateTextLength, "A1234", true},      {isValidPlateTextLength, "A123", false},
      {isValidPlateTextLength, "A123456789", true}, {isValidPlateTextLength, "A1234567890", false},
      {validatePlateMaskType2, "1234A", true},      {validatePlateMaskType2, "123AB45", true},
      {validatePlateMaskType2, "12A345", true},     {validatePlateMaskType2, "ABC123", true},
      {validatePlateMaskType2, "123A45", true},     {validatePlateMaskType2, "12AB345", true},
      {validatePlateMaskType2, "A1234", true},      {validatePlateMaskType2, "A123BC77", false},
      {validatePlateMaskType2, "12345", false},     {validatePlateMaskType5, "1234AB5", true},
      {validatePlateMaskType5, "AB12345", true},    {validatePlateMaskType5, "A1234B5", true},
      {validatePlateMaskType5, "1AB2345", true},    {validatePlateMaskType5, "1234ABC", true},
      {validatePlateMaskType5, "A12345", true},     {validatePlateMaskType5, "1234AB", true},
      {validatePlateMaskType5, "AB1234", true},     {validatePlateMaskType5, "A1234", true},
      {validatePlateMaskType5, "1ABC2345", true},   {validatePlateMaskType5, "A123BC77", false},
      {validatePlateMaskType5, "AB1234567", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.valid) << c.text;
}

TEST(LayoutChecksTest, RussianParts) {
  struct Case {
    const char* number;
    const char* region;
    bool valid;
  };
  // The region must be two or three digits, so 7, 7777 and 7A fail. The last three rows have a
  // good region and fail on the number alone.
  const Case cases[] = {
      {"K123MX", "77", true},  {"K123MX", "777", true}, {"AB123", "45", true},    {"AB1234", "56", true},
      {"A1234", "56", true},   {"123A", "45", true},    {"123AB4", "56", true},   {"123C456", "78", true},
      {"123CD4", "56", true},  {"AB123C", "77", true},  {"K123MX", "7", false},   {"K123MX", "7777", false},
      {"K123MX", "7A", false}, {"K12", "77", false},    {"K123MX7", "77", false}, {"K123456", "77", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validateRussianParts(c.number, c.region), c.valid) << c.number << c.region;
}

TEST(RecentTextTest, FindsTextAndTrimsAfterwards) {
  RecentTexts recent;
  // 31 texts are one more than the list keeps after a check.
  for (int i = 0; i < 31; ++i) recent.push_back("T" + std::to_string(i));
  EXPECT_TRUE(checkRecentText(recent, "T0"));  // found before the oldest is dropped
  EXPECT_EQ(recent.size(), 30u);
  // The first check dropped T0 from the front after finding it, leaving T1 to T30.
  EXPECT_FALSE(checkRecentText(recent, "T0"));
  // T1 is still in the list, so this shows that case matters.
  EXPECT_FALSE(checkRecentText(recent, "t1"));
}

// Rows that break two rules at once fix the order of the checks: empty text, length, number of
// readings, repetition, layout. One reading of A123 breaks both length and count and gives 4; one
// reading of a recent text gives 6, not 2; a recent text with a bad layout gives 2, not 5. Callers
// that act on the status depend on this order.
TEST(FinalizeTrackTest, StatusCodesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    int type;
    std::vector<std::string> recent;
    int status;
  };
  const Case cases[] = {
      {"success", {"A123BC77", "A123BC77"}, 13, {}, 1},
      {"empty text", {"", ""}, 13, {}, 3},
      {"empty text of one reading", {""}, 13, {}, 3},
      {"four characters", {"A123", "A123"}, 13, {}, 4},
      {"eleven characters", {"A123BC77123", "A123BC77123"}, 1, {}, 4},
      {"length before count", {"A123"}, 13, {}, 4},
      {"one reading", {"A123BC77"}, 13, {}, 6},
      {"duplicate", {"A123BC77", "A123BC77"}, 13, {"X", "A123BC77"}, 2},
      {"duplicate before layout", {"A123BC7", "A123BC7"}, 13, {"A123BC7"}, 2},
      {"count before duplicate", {"A123BC77"}, 13, {"A123BC77"}, 6},
      {"Russian region of one digit", {"K123MX7", "K123MX7"}, 13, {}, 5},
      {"Russian number layout", {"AAAA123", "AAAA123"}, 13, {}, 5},
      {"BY layout", {"A123BC77", "A123BC77"}, 5, {}, 5},
      {"BY fits", {"1234AB5", "1234AB5"}, 5, {}, 1},
      {"AM layout", {"A123BC77", "A123BC77"}, 2, {}, 5},
      {"AM fits", {"12AB345", "12AB345"}, 2, {}, 1},
      {"other types unchecked", {"ANYTHING", "ANYTHING"}, 47, {}, 1},
  };
  for (const Case& c : cases) {
    // Each case gets its own list. With a shared one, the success of the first row would make
    // later rows with A123BC77 duplicates.
    RecentTexts recent(c.recent.begin(), c.recent.end());
    EXPECT_EQ(finalize(trackOf(c.texts, c.type), recent), c.status) << c.name;
  }
}

TEST(FinalizeTrackTest, SplitsRussianPlatesAndFillsTheResult) {
  PlateTrack track = trackOf({"K123MX77", "K123MX77", "K128MX77", "K123MX77"});
  // This is the misread K128MX77, and index 3 is its 8. The reading becomes the least reliable of
  // the four, so it drops out of the three best that make up the track's reliability, which stays
  // at 0.9.
  track.candidates()[2].charScores[3][0].first = 0.4f;  // one weak character
  RecentTexts recent = {"OTHER"};
  TrackResult result;
  ASSERT_EQ(finalizeTrack(track, result, recent, 1), 1);

  EXPECT_EQ(result.trackId(), track.id());
  EXPECT_EQ(result.plates().size(), 4u);
  EXPECT_EQ(result.fullText(), "K123MX77");
  EXPECT_EQ(result.number(), "K123MX");
  EXPECT_EQ(result.region(), "77");
  EXPECT_FLOAT_EQ(result.reliability(), 0.9f);
  EXPECT_EQ(result.quality(), 0.0f);
  EXPECT_EQ(result.plateCountry(), PlateCountry::RU);
  EXPECT_FALSE(result.doubleLine());
  EXPECT_EQ(static_cast<int>(result.plateType()), 1);
  EXPECT_EQ(result.vehicleDirection(), VehicleDirection::UNDEFINED);  // moved down by 30 px
  // A success appends its text at the back, behind the older ones.
  EXPECT_EQ(recent, (RecentTexts{"OTHER", "K123MX77"}));

  // The readings: clean texts, corner points and their box, inverse never set.
  track.candidates()[0].inverse = true;
  // The flag decides whether the readings carry their texts; with false they come back empty, as
  // checked below.
  const std::vector<PlateResult> plates = collectPlateResults(track, true);
  EXPECT_EQ(plates[2].text(), "K128MX77");
  EXPECT_FLOAT_EQ(plates[2].reliability(), 0.4f);
  EXPECT_EQ(plates[2].quality(), 1.0f);
  EXPECT_FALSE(plates[0].inverse());
  // The corner is 50 px left of and 10 px above the centre (960, 500). The box starts a further 15
  // px left and 7 px up, so it is larger than the plate outline.
  EXPECT_EQ(plates[0].points()[0], (ZNPoint{910, 490}));
  EXPECT_EQ(plates[0].rect(), (ZNRect{895, 483, 131, 35}));
  EXPECT_EQ(collectPlateResults(track, false)[0].text(), "");
}

TEST(FinalizeTrackTest, OtherTypesKeepTheWholeTextAsNumber) {
  TrackResult result;
  // Both tracks share this list, so their texts must differ or the second would end as a
  // duplicate.
  RecentTexts recent;
  // The same text as type 13 would be split into number and region. Type 14 keeps it whole and
  // reports two lines, with layout code 2.
  PlateTrack twoLine = trackOf({"A123BC77", "A123BC77"}, 14);
  ASSERT_EQ(finalizeTrack(twoLine, result, recent, 1), 1);
  EXPECT_EQ(result.number(), "A123BC77");
  EXPECT_EQ(result.region(), "");
  EXPECT_TRUE(result.doubleLine());
  EXPECT_EQ(static_cast<int>(result.plateType()), 2);

  PlateTrack german = trackOf({"AB1234CD", "AB1234CD"}, 47);
  ASSERT_EQ(finalizeTrack(german, result, recent, 1), 1);
  EXPECT_EQ(result.plateCountry(), PlateCountry::DE);
  // The layout codes are for Russian plates, so a German one gets 0.
  EXPECT_EQ(static_cast<int>(result.plateType()), 0);
}

// A reading counts with its lowest character score and its number of weak characters. A score of
// 0.7 is weak and 0.8 is not. The three readings with the highest minimums are averaged and the
// weak count is rounded to a whole number.
TEST(TrackQualityTest, MeansOfTheThreeBestReadings) {
  std::vector<RecognizedPlate> plates = {makePlate("AAAAA", {0, 0}, 0.9f), makePlate("AAAAA", {0, 0}, 0.5f),
                                         makePlate("AAAAA", {0, 0}, 0.8f), makePlate("AAAAA", {0, 0}, 0.7f)};
  plates[2].charScores[0][0].first = 0.6f;  // min 0.6, one weak character
  plates[3].charScores[0][0].first = 0.1f;  // min 0.1, one weak (the rest are at 0.7, weak too)
  float reliability = -1, quality = -1;
  computeTrackQuality(makeTrack(plates), reliability, quality);
  // Best minimums: 0.9 (0 weak), 0.6 (1 weak), 0.5 (5 weak).
  EXPECT_FLOAT_EQ(reliability, (0.9f + 0.6f + 0.5f) / 3.0f);
  // (0 + 1 + 5) / 3 = 2; the reading with minimum 0.1 is left out.
  EXPECT_EQ(quality, 2.0f);

  computeTrackQuality(makeTrack({plates[0], plates[2]}), reliability, quality);
  // With two readings the divisor is 2, not 3: (0.9 + 0.6) / 2.
  EXPECT_FLOAT_EQ(reliability, 0.75f);
  EXPECT_EQ(quality, 1.0f);  // 0.5 rounds away from zero

  // An empty track overwrites both outputs with 0, so no values of the previous call remain.
  computeTrackQuality(PlateTrack(), reliability, quality);
  EXPECT_EQ(reliability, 0.0f);
  EXPECT_EQ(quality, 0.0f);
}

// Only the first and last observation count: the middle one lies 400 px lower and has no effect.
// Image y grows downwards, so a positive difference is DOWNWARD, and exactly 30 px either way is
// still UNDEFINED.
TEST(DirectionTest, ThirtyPixelDeadBand) {
  const std::pair<float, VehicleDirection> cases[] = {
      {-31, VehicleDirection::UPWARD},   {-30, VehicleDirection::UNDEFINED}, {0, VehicleDirection::UNDEFINED},
      {30, VehicleDirection::UNDEFINED}, {31, VehicleDirection::DOWNWARD},
  };
  for (const auto& [dy, direction] : cases) {
    const PlateTrack track =
        makeTrack({makePlate("A", {500, 500}), makePlate("A", {800, 900}), makePlate("A", {500, 500 + dy})});
    EXPECT_EQ(estimateDirection(track), direction) << dy;
  }
}

TEST(UnfinalizedTrackTest, CountComesFirstAndTextIsOptional) {
  UnfinalizedTrack open;
  // finalizeTrack gives 3 for this same single empty reading, because it tests the text before the
  // count.
  EXPECT_EQ(buildUnfinalizedTrack(trackOf({""}), open, 1, true), 6);
  EXPECT_EQ(buildUnfinalizedTrack(trackOf({"", ""}), open, 1, true), 3);
  EXPECT_EQ(buildUnfinalizedTrack(trackOf({"A123", "A123"}), open, 1, true), 4);
  EXPECT_EQ(buildUnfinalizedTrack(trackOf({"K123MX7", "K123MX7"}), open, 1, true), 5);

  const PlateTrack track = trackOf({"A123BC77", "A123BC77"});
  ASSERT_EQ(buildUnfinalizedTrack(track, open, 1, true), 1);
  EXPECT_EQ(open.trackId(), track.id());
  EXPECT_EQ(open.fullText(), "A123BC77");
  EXPECT_EQ(open.plates().size(), 2u);
  EXPECT_EQ(open.plates()[0].text(), "A123BC77");
  EXPECT_FLOAT_EQ(open.reliability(), 0.9f);
  EXPECT_EQ(open.plateCountry(), PlateCountry::RU);
  EXPECT_EQ(static_cast<int>(open.plateType()), 1);

  // Reusing the filled object shows that leaving out the text clears the old one, in the track and
  // in its readings. The layout code is derived from the text and falls back to 0.
  ASSERT_EQ(buildUnfinalizedTrack(track, open, 1, false), 1);
  EXPECT_EQ(open.fullText(), "");
  EXPECT_EQ(open.plates()[0].text(), "");
  EXPECT_EQ(static_cast<int>(open.plateType()), 0);
}

TEST(MovedTrackTest, NeedsSizeAndTravel) {
  // Five readings go straight down and cover the whole travel in four equal steps: 200 px is 50 px
  // per step. The width is that of the plate.
  const auto travelling = [](float travel, float width) {
    std::vector<RecognizedPlate> plates;
    plates.reserve(5);
    for (int i = 0; i < 5; ++i)
      plates.push_back(makePlate("A1", {500.0f, 500.0f + travel * static_cast<float>(i) / 4.0f}, 0.9f, width, 20));
    return makeTrack(plates);
  };
  TrackResult result;
  // Each of the three refused tracks fails one condition only: 40 px of travel, a width of 30 px,
  // or 5 readings where 6 are asked for.
  PlateTrack shortPath = travelling(40, 100);
  EXPECT_FALSE(checkMovedTrack(shortPath, result, 1, 50, 50));
  PlateTrack small = travelling(200, 30);
  EXPECT_FALSE(checkMovedTrack(small, result, 1, 50, 50));
  PlateTrack few = travelling(200, 100);
  EXPECT_FALSE(checkMovedTrack(few, result, 6, 50, 50));

  PlateTrack moved = travelling(200, 100);
  // Five readings satisfy a minimum of 5, so the bound is inclusive here.
  ASSERT_TRUE(checkMovedTrack(moved, result, 5, 50, 50));
  EXPECT_EQ(result.fullText(), "");
  EXPECT_EQ(result.number(), "");
  EXPECT_EQ(result.reliability(), 0.0f);
  // A moved track reports no number, even though its readings keep their own texts.
  EXPECT_EQ(result.plateCountry(), PlateCountry::NOT_NUMBER);
  EXPECT_FALSE(result.doubleLine());
  EXPECT_EQ(static_cast<int>(result.plateType()), 0);
  EXPECT_EQ(result.vehicleDirection(), VehicleDirection::DOWNWARD);
  EXPECT_EQ(result.plates()[0].text(), "A1");
}

}  // namespace
}  // namespace ZorvanNumbers
