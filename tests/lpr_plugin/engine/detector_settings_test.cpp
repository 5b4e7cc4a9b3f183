/*
 * Drives LprDetector's settings as a host does, by name, and compares the returned code, the
 * stored configuration and the logged lines. An accepted value lands in the DetectorConfig and may
 * raise a change flag there; a refused one must leave values and flags as they were and be named
 * in the log. No frame is delivered, so the flags stay as the setters left them until a test
 * clears them. Polylines come as changes merged by id, not as a full list. The last test sets
 * country slots from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_platecore.h"
#include "host_log.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace ZKT8;

namespace {

// Each test gets a new fixture and so a new detector, and no setting carries over. The detector is
// declared last: it holds pointers to the members above it and must be destroyed before them.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    detector = std::make_unique<LprDetector>(&sink, &logger, "/plugin", &factory, DetectorMode::Live);
  }
  // The configuration with every change flag cleared.
  DetectorConfig& Cleared() {
    // Config() gives a const view of the detector's own configuration. The cast reaches that same
    // object, so flags raised by later SetValue calls show up in the reference returned here.
    auto& config = const_cast<DetectorConfig&>(detector->Config());
    config.ClearRebuildEngine();
    config.ClearResetSpeedCalculator();
    return config;
  }

  Zkt8Test::FakeLogger logger{3};
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  std::unique_ptr<LprDetector> detector;
};

TEST_F(Settings, TextSettingCodes) {
  struct Case {
    const char* name;
    const char* value;
    std::int32_t code;
  };
  // A known name with an unfit value answers BadValue, an unknown name or slot NotSupported, and a
  // null on either side InvalidArgument. Case and spaces count, in names and values alike. The
  // type belongs to the name: numOfThreads takes a number, so as text it is not supported.
  const Case cases[] = {
      {"mode", "CPU", Ok},
      {"mode", "gpu1", BadValue},
      {"mode", "GPU", BadValue},
      {"mode", "GPUx", BadValue},
      {"mode", "TPU1", BadValue},
      {"directionDetectionAlg", "ByCooridnates", Ok},
      {"directionDetectionAlg", "ByScaleChange", Ok},
      {"directionDetectionAlg", "ByCoordinates", BadValue},
      {"SpeedCalculation", "Off", Ok},
      {"SpeedCalculation", "Kmph", Ok},
      {"SpeedCalculation", "Mph", Ok},
      {"SpeedCalculation", "kmph", BadValue},
      {"country_1", "Russia", Ok},
      {"country_23", "Germany", Ok},
      {"country_", "Russia", NotSupported},
      {"country_0", "Russia", NotSupported},
      {"country_6", "Russia", NotSupported},
      // Only digits after the prefix; country names as the table spells them; an empty slot is fine.
      {"country_x1", "Russia", NotSupported},
      {"country_1x", "Russia", NotSupported},
      {"mode", "GPUxx9", BadValue},
      {"mode", "GPU-1", BadValue},
      {"mode", "GPU 1", BadValue},
      {"country_3", "russia", BadValue},
      {"country_3", "Atlantis", BadValue},
      {"country_3", "Russia ", BadValue},
      {"country_5", "", Ok},
      {"numOfThreads", "8", NotSupported},
      {"Mode", "CPU", NotSupported},
      {nullptr, "CPU", InvalidArgument},
      {"mode", nullptr, InvalidArgument},
  };
  // The cases share one detector and run in order, so the checks after the loop see the last
  // accepted value of each setting: "kmph" is refused after "Mph", and Mph stays.
  for (const Case& c : cases)
    EXPECT_EQ(detector->SetValue(c.name, c.value), c.code)
        << (c.name ? c.name : "null") << "=" << (c.value ? c.value : "null");
  EXPECT_EQ(detector->Config().Countries(), (std::set<std::string>{"", "Russia", "Germany"}));
  EXPECT_EQ(detector->Config().GetSpeedUnit(), SpeedUnit::Mph);
  EXPECT_EQ(detector->Registry().Algorithm(), ByScaleChange);
  EXPECT_TRUE(logger.HasMessage("Setting 'country_0' names no country slot 1 to 5; ignored"));
  EXPECT_TRUE(logger.HasMessage("Setting 'mode' does not accept 'GPUx'"));
  EXPECT_TRUE(logger.HasMessage("Setting 'country_x1' names no country slot 1 to 5; ignored"));
  EXPECT_TRUE(logger.HasMessage("Setting 'country_3' names no known country: 'Atlantis'; ignored"));
  EXPECT_TRUE(logger.HasMessage("Setting 'mode' does not accept 'GPUxx9'"));
  EXPECT_TRUE(logger.HasMessage("Setting 'directionDetectionAlg' does not accept 'ByCoordinates'"));
  EXPECT_TRUE(logger.HasMessage("Setting 'SpeedCalculation' does not accept 'kmph'"));
}

TEST_F(Settings, CountriesRaiseRebuildOnlyOnChange) {
  DetectorConfig& config = Cleared();
  ASSERT_EQ(detector->SetValue("country_2", "Russia"), Ok);
  // The slots fold into one set, so all those without a country leave a single empty entry beside
  // "Russia".
  EXPECT_EQ(config.Countries(), (std::set<std::string>{"", "Russia"}));
  EXPECT_TRUE(config.RebuildEngine());
  config.ClearRebuildEngine();
  ASSERT_EQ(detector->SetValue("country_2", "Russia"), Ok);
  // A second slot now names Russia, but the set of countries is the same as before, so no costly
  // rebuild is asked for.
  ASSERT_EQ(detector->SetValue("country_4", "Russia"), Ok);
  EXPECT_FALSE(config.RebuildEngine());
}

TEST_F(Settings, NumberAndBoolSettings) {
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 5), Ok);
  // The host gives seconds and the configuration keeps milliseconds.
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), 5000);
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 0), Ok);
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(detector->SetValue("minPlateAR", 70), Ok);
  EXPECT_EQ(detector->Config().MinPlateAR(), 70);
  EXPECT_EQ(detector->SetValue("numOfThreads", 8), Ok);
  EXPECT_EQ(detector->SetValue("FrameScale", 2), Ok);
  // The argument's type picks the overload: 3 goes to the integer one, which does not know this
  // name, and 3.5 to the one for doubles, which does. minPlateAR is the reverse case below.
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3), NotSupported);
  EXPECT_EQ(detector->SetValue(nullptr, 3), InvalidArgument);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3.5), Ok);
  EXPECT_EQ(detector->Config().CalibrationWidth(), 3.5f);
  EXPECT_EQ(detector->SetValue("minPlateAR", 1.0), NotSupported);

  EXPECT_EQ(detector->SetValue("enableVehicleRecognition", true), Ok);
  EXPECT_TRUE(detector->Config().VehicleRecognition());
  EXPECT_EQ(detector->SetValue("SpeedCalculation", true), NotSupported);
  // These two refuse before they look at the pointer, so null gives NotSupported here, unlike
  // SetPolylines, which answers InvalidArgument.
  EXPECT_EQ(detector->SetRectangles("any", nullptr), NotSupported);
  EXPECT_EQ(detector->SetMask("any", nullptr), NotSupported);
}

TEST_F(Settings, SpeedConfigurationCompletedBySettings) {
  DetectorConfig& config = Cleared();
  ASSERT_EQ(detector->SetValue("SpeedCalculation", "Kmph"), Ok);
  EXPECT_FALSE(config.ResetSpeedCalculator());
  Zkt8Test::FakePolyline area({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}});
  // A polyline in a change needs an id to be stored under and the alive mark; without the mark it
  // means removal, as further down.
  area.SetId("1");
  area.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator areas({&area});
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3.0), Ok);
  EXPECT_FALSE(config.ResetSpeedCalculator());
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 6.0), Ok);
  EXPECT_TRUE(config.ResetSpeedCalculator());

  // The same id, no longer alive, takes the area away again. Width and height stay, but without an
  // area the speed settings are not valid.
  area.SetAlive(false);
  ASSERT_EQ(detector->SetPolylines("SpeedCalcCalibArea", &areas), Ok);
  EXPECT_TRUE(config.CalibrationArea().empty());
  EXPECT_FALSE(config.IsSpeedConfigValid());
}

// Values that would give no speed, a speed of 0, an infinite one, or that make no sense for their setting
// are refused with the setting's name, and the value before stays.
TEST_F(Settings, OutOfRangeNumbersAreRefusedByName) {
  // Good values go in first, so that the checks after each round of refusals can show they stayed.
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 3.0), Ok);
  ASSERT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 6.0), Ok);
  ASSERT_EQ(detector->SetValue("minPlateAR", 70), Ok);
  ASSERT_EQ(detector->SetValue("forceReportTimeout", 5), Ok);
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct SizeCase {
    const char* name;
    double value;
    const char* shown;
  };
  // The small and large values are chosen for what they become as a float: 1e-320 turns into 0 and
  // 1e300 into infinity, while 1e30 still fits and is merely absurd. NaN fails every comparison,
  // so a test for below the minimum or above the maximum would let it through.
  for (const SizeCase& c :
       {SizeCase{"SpeedCalcCalibAreaWidth", -5, "-5"}, SizeCase{"SpeedCalcCalibAreaWidth", 0, "0"},
        SizeCase{"SpeedCalcCalibAreaHeight", 1e-320, "9.99989e-321"},
        SizeCase{"SpeedCalcCalibAreaHeight", 1e30, "1e+30"}, SizeCase{"SpeedCalcCalibAreaWidth", 1e300, "1e+300"},
        SizeCase{"SpeedCalcCalibAreaWidth", inf, "inf"}, SizeCase{"SpeedCalcCalibAreaHeight", nan, "nan"}}) {
    EXPECT_EQ(detector->SetValue(c.name, c.value), BadValue) << c.name << " " << c.shown;
    EXPECT_TRUE(logger.HasMessage(std::string("Setting '") + c.name + "' of " + c.shown +
                                  " is refused: the calibration area's size must be from 0.01 to 1000 metres"))
        << c.shown;
  }
  EXPECT_EQ(detector->Config().CalibrationWidth(), 3.0f);
  EXPECT_EQ(detector->Config().CalibrationHeight(), 6.0f);
  // Both ends of the range belong to it.
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaWidth", 0.01), Ok);
  EXPECT_EQ(detector->SetValue("SpeedCalcCalibAreaHeight", 1000.0), Ok);

  struct IntCase {
    const char* name;
    std::int32_t value;
    const char* message;
  };
  // The timeout limit comes from milliseconds in 32 bits: 2147483 * 1000 = 2147483000 still fits
  // under 2147483647, and 2147484 * 1000 = 2147484000 does not.
  for (const IntCase& c : {
           IntCase{"minPlateAR", -1, "Setting 'minPlateAR' of -1 is out of range 0 to 100; ignored"},
           IntCase{"minPlateAR", 101, "Setting 'minPlateAR' of 101 is out of range 0 to 100; ignored"},
           IntCase{"forceReportTimeout", -1,
                   "Setting 'forceReportTimeout' of -1 seconds is out of range 0 to 2147483; ignored"},
           IntCase{"forceReportTimeout", 2147484,
                   "Setting 'forceReportTimeout' of 2147484 seconds is out of range 0 to 2147483; ignored"},
           IntCase{"numOfThreads", -4, "Setting 'numOfThreads' of -4 is out of range 0 to 2147483647; ignored"},
       }) {
    EXPECT_EQ(detector->SetValue(c.name, c.value), BadValue) << c.name << " " << c.value;
    EXPECT_TRUE(logger.HasMessage(c.message)) << c.message;
  }
  EXPECT_EQ(detector->Config().MinPlateAR(), 70);
  EXPECT_EQ(detector->Config().ForceReportTimeoutMs(), 5000);
  EXPECT_EQ(detector->SetValue("minPlateAR", 0), Ok);
  EXPECT_EQ(detector->SetValue("minPlateAR", 100), Ok);
  EXPECT_EQ(detector->SetValue("forceReportTimeout", 2147483), Ok);
  EXPECT_EQ(detector->SetValue("numOfThreads", 0), Ok);
}

// Every refusal is logged under the operation that refused it.
TEST_F(Settings, RefusalsAreLoggedByTheirOperation) {
  ASSERT_EQ(detector->SetValue("minPlateAR", -1), BadValue);
  Zkt8Test::FakePolyline line({{0.1, 0.1}, {0.2, 0.2}});
  line.SetId("1");
  line.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator lines({&line});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &lines), BadValue);
  const auto entries = logger.Entries();
  // One line for each refusal and none besides, so the index tells which call wrote it.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].function, "LprZorvan::LprDetector::SetValue");
  EXPECT_EQ(entries[1].function, "LprZorvan::LprDetector::SetPolylines");
}

// A small triangle with its corner at (x, x).
std::vector<PolylinePoint> Triangle(double x) { return {{x, x}, {x + 0.1, x}, {x, x + 0.1}}; }
// The same corners in the configuration's point type, to compare with CropAreas().
PointList TrianglePoints(double x) { return {{x, x}, {x + 0.1, x}, {x, x + 0.1}}; }

TEST_F(Settings, CropPolylinesMergeByIdInIdOrder) {
  DetectorConfig& config = Cleared();
  config.ClearResetPlateDetector();
  Zkt8Test::FakePolyline b(Triangle(0.5)), a(Triangle(0.1));
  b.SetId("b");
  b.SetAlive(true);
  a.SetId("a");
  a.SetAlive(true);
  // Handed over as b, a, yet stored in the order of their ids: the triangle at 0.1, which is a's,
  // comes first.
  Zkt8Test::FakePolylineEnumerator both({&b, &a});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &both), Ok);
  ASSERT_EQ(config.CropAreas().size(), 2u);
  EXPECT_EQ(config.CropAreas()[0], TrianglePoints(0.1));
  EXPECT_TRUE(config.ResetPlateDetector());
  config.ClearResetPlateDetector();

  // Only a is in this change, and not alive, so it is removed; b is not mentioned and stays.
  a.SetAlive(false);
  Zkt8Test::FakePolylineEnumerator onlyA({&a});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &onlyA), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{TrianglePoints(0.5)}));
  EXPECT_TRUE(config.ResetPlateDetector());

  // A polyline without an id is stored under "INVALID", so the second one, which really has that
  // id, replaces it and the triangle at 0.3 is gone. Capitals sort before small letters, which
  // puts 0.4 ahead of b's 0.5.
  Zkt8Test::FakePolyline noId(Triangle(0.3)), invalid(Triangle(0.4));
  noId.SetAlive(true);
  invalid.SetId("INVALID");
  invalid.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator ids({&noId, &invalid});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &ids), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{TrianglePoints(0.4), TrianglePoints(0.5)}));

  EXPECT_EQ(detector->SetPolylines("other", &ids), NotSupported);
  EXPECT_EQ(detector->SetPolylines(nullptr, &ids), InvalidArgument);
  EXPECT_EQ(detector->SetPolylines("cropPolyline", nullptr), InvalidArgument);
}

TEST_F(Settings, APolylineIdSizeBeyondAnyIdLeavesTheIdInvalid) {
  DetectorConfig& config = Cleared();
  Zkt8Test::FakePolyline large(Triangle(0.2)), invalid(Triangle(0.4));
  large.SetId("large");
  // The reported size is about a million characters for an id of five. The id is given up, but the
  // polyline itself is still taken.
  large.SetReportedIdSize(1u << 20);
  large.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator first({&large});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &first), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{TrianglePoints(0.2)}));
  // Stored under "INVALID": a polyline of that id replaces it.
  invalid.SetId("INVALID");
  invalid.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator second({&invalid});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &second), Ok);
  EXPECT_EQ(config.CropAreas(), (PolylineList{TrianglePoints(0.4)}));
}

TEST_F(Settings, CropPolylinesThatCannotBeAZoneAreRefusedAndChangeNothing) {
  DetectorConfig& config = Cleared();
  Zkt8Test::FakePolyline good(Triangle(0.2));
  good.SetId("good");
  good.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator first({&good});
  ASSERT_EQ(detector->SetPolylines("cropPolyline", &first), Ok);
  // Lowered here so that a refused change which raised it would be noticed in the loop.
  config.ClearResetPlateDetector();

  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  std::vector<PolylinePoint> many;
  many.reserve(100000);
  // Sine and cosine halved and shifted by 0.5 stay within 0 to 1, so these points are finite and
  // inside the frame and only their number can be refused.
  for (int i = 0; i < 100000; ++i) many.push_back({std::sin(i) * 0.5 + 0.5, std::cos(i * 0.7) * 0.5 + 0.5});
  const std::vector<std::pair<std::vector<PolylinePoint>, std::string>> refused = {
      {{}, "needs at least 3 points in every polyline"},
      {{{0.1, 0.1}}, "needs at least 3 points in every polyline"},
      {{{0.1, 0.1}, {0.9, 0.9}}, "needs at least 3 points in every polyline"},
      {{{0.1, 0.1}, {nan, 0.5}, {0.9, 0.9}}, "needs finite points"},
      {{{0.1, 0.1}, {0.5, -inf}, {0.9, 0.9}}, "needs finite points"},
      {many, "allows at most 1000 points"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.second + " (" + std::to_string(c.first.size()) + " points)");
    Zkt8Test::FakePolyline bad(c.first);
    bad.SetId("bad");
    bad.SetAlive(true);
    Zkt8Test::FakePolylineEnumerator change({&bad});
    // The code alone would not show a change half applied, so the stored zone and the flag are
    // checked as well.
    EXPECT_EQ(detector->SetPolylines("cropPolyline", &change), BadValue);
    EXPECT_TRUE(logger.HasMessage("Setting 'cropPolyline' " + c.second + "; ignored"));
    EXPECT_EQ(config.CropAreas(), (PolylineList{TrianglePoints(0.2)}));
    EXPECT_FALSE(config.ResetPlateDetector());
  }

  // Far points are a zone: the library clips it to the frame.
  Zkt8Test::FakePolyline far({{-1e10, -1e10}, {1e10, -1e10}, {1e10, 1e10}});
  far.SetId("far");
  far.SetAlive(true);
  Zkt8Test::FakePolylineEnumerator farChange({&far});
  EXPECT_EQ(detector->SetPolylines("cropPolyline", &farChange), Ok);
  EXPECT_EQ(config.CropAreas().size(), 2u);
}

// Zones that search less than they seem to are taken, with one warning when they are set.
TEST_F(Settings, CropZonesWithoutEffectAreTakenWithOneWarning) {
  using Points = std::vector<PolylinePoint>;
  const Points square{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}, {0.1, 0.5}};
  // Taken together, the polylines follow the even-odd rule: a point inside two of them counts as
  // outside. The same zone twice therefore leaves nothing, even when its corners start elsewhere,
  // so comparing the point lists would not find it.
  const std::string cancel = "the polylines cancel each other out: on the CPU almost nothing inside them is searched";
  // The squares 0.1 to 0.5 and 0.3 to 0.7 share the part from 0.3 to 0.5. It lies inside two
  // polylines and is not searched, while the rest of both still is.
  const std::string overlap = "polylines overlap: on the CPU the parts inside an even number of them are not searched";
  const struct Case {
    const char* what;
    std::vector<Points> polylines;  // ids "a", "b", ...
    std::string warning;            // empty: none
  } cases[] = {
      {"one zone", {square}, ""},
      {"zones side by side", {square, {{0.5, 0.1}, {0.9, 0.1}, {0.9, 0.5}, {0.5, 0.5}}}, ""},
      {"points on a line", {{{0.1, 0.1}, {0.3, 0.3}, {0.2, 0.2}, {0.6, 0.6}}}, "polyline 'a' has no area"},
      {"one point thrice", {{{0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}}}, "polyline 'a' has no area"},
      {"beyond the frame", {square, {{1.5, 0.1}, {2.5, 0.1}, {2.0, 0.9}}}, "polyline 'b' lies outside the frame"},
      {"on the frame's edge", {{{0.0, 0.2}, {-0.5, 0.3}, {0.0, 0.4}}}, "polyline 'a' lies outside the frame"},
      {"the same zone twice", {square, {{0.1, 0.5}, {0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}}}, cancel},
      {"zones that overlap", {square, {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}}}, overlap},
      {"a zone inside a zone", {square, {{-1e10, -1e10}, {1e10, -1e10}, {1e10, 1e10}}}, overlap},
      {"all at once",
       {{{0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}}, {{1.5, 0.1}, {2.5, 0.1}, {2.0, 0.9}}},
       "polyline 'a' has no area; polyline 'b' lies outside the frame"},
  };
  // Touching is not overlapping: the zones side by side share only the edge at x = 0.5 and give no
  // warning. In the same way the triangle on the frame's edge meets the frame only along x = 0,
  // which leaves no area inside.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zones merge by id, so a detector used for an earlier case would still hold its "a" and "b".
    // Level 0 lets warnings reach the log.
    Zkt8Test::FakeLogger all(0);
    LprDetector fresh(&sink, &all, "/plugin", &factory, DetectorMode::Live);
    std::vector<std::unique_ptr<Zkt8Test::FakePolyline>> lines;
    std::vector<ZKT8::IPolyline*> pointers;
    for (const Points& points : c.polylines) {
      lines.push_back(std::make_unique<Zkt8Test::FakePolyline>(points));
      // The polyline is already in the list, so size 1 gives 'a' and size 2 gives 'b'.
      lines.back()->SetId(std::string(1, static_cast<char>('a' + lines.size() - 1)));
      lines.back()->SetAlive(true);
      pointers.push_back(lines.back().get());
    }
    Zkt8Test::FakePolylineEnumerator change(pointers);
    ASSERT_EQ(fresh.SetPolylines("cropPolyline", &change), Ok);
    EXPECT_EQ(fresh.Config().CropAreas().size(), c.polylines.size());
    std::vector<std::string> warnings;
    for (const Zkt8Test::LogEntry& entry : all.Entries())
      if (entry.level == kHostWarning) warnings.push_back(entry.message);
    // Several findings share one warning, joined by a semicolon, so the list has one entry at
    // most.
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Setting 'cropPolyline': " + c.warning});
  }
}

TEST_F(Settings, CountrySlotsSetOnSeveralThreadsAllReachTheConfiguration) {
  // Each thread owns one slot and changes it at the same moment as the others; once they are done the
  // countries hold every slot's last value.
  const char* const names[4][2] = {
      {"Russia", "Germany"}, {"Kazakhstan", "Poland"}, {"France", "Spain"}, {"Italy", "Latvia"}};
  for (int round = 0; round < 1000; ++round) {
    // Counts the threads that have started; each waits for all four, so that the four calls fall
    // together as closely as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int slot = 0; slot < 4; ++slot) {
      // The slot is copied because the loop goes on changing it; the rest may be captured by
      // reference, as the threads are joined within the round.
      threads.emplace_back([&, slot] {
        ++ready;
        while (ready.load() < 4) std::this_thread::yield();
        const std::string name = "country_" + std::to_string(slot + 1);
        // The name alternates with the round, so every call is a real change. An update lost to
        // another thread would leave the name of the round before in the set.
        EXPECT_EQ(detector->SetValue(name.c_str(), names[slot][round % 2]), Ok);
      });
    }
    for (std::thread& thread : threads) thread.join();
    // The empty entry stands for slot 5, which no thread touches.
    const std::set<std::string> expected{"", names[0][round % 2], names[1][round % 2], names[2][round % 2],
                                         names[3][round % 2]};
    ASSERT_EQ(detector->Config().Countries(), expected) << "round " << round;
  }
}

}  // namespace
