/*
 * Checks how the host's command line becomes a HostOptions value and which lines are refused.
 * Arguments go in as a list without the program name, and the parser either returns the options or
 * throws UsageError. The tests cover a line with many options, the defaults, and a table of
 * malformed lines.
 */
#include "host_options.h"

#include <gtest/gtest.h>

#include "host_error.h"

namespace ZorvanHost {
namespace {

TEST(HostOptions, ReadsEveryOption) {
  const HostOptions options = ParseHostOptions({"--plugin",       "p.so",
                                                "--video",        "v.avi",
                                                "--detector",     "LprDetector_ZorvanArchive",
                                                "--plugin-dir",   "/d",
                                                "--set",          "country_1=Russia",
                                                "--set",          "minPlateAR=80",
                                                "--set",          "SpeedCalcCalibAreaWidth=3.5",
                                                "--set",          "enableVehicleRecognition=true",
                                                "--set",          "numOfThreads:text=4",
                                                "--polyline",     "cropPolyline=0,0;1,0.5;0.25,1",
                                                "--start-time",   "1664886896000",
                                                "--max-frames",   "0",
                                                "--repeat",       "200",
                                                "--frame-rate",   "25",
                                                "--wait-timeout", "30",
                                                "--log-level",    "3"});
  EXPECT_EQ(options.pluginPath, "p.so");
  EXPECT_EQ(options.videoPath, "v.avi");
  EXPECT_EQ(options.detectorType, "LprDetector_ZorvanArchive");
  EXPECT_EQ(options.pluginDirectory, "/d");
  // The settings keep the order of the command line, which the indexes below rely on.
  ASSERT_EQ(options.settings.size(), 5u);
  // Without an explicit type the setting's name decides: minPlateAR is an integer and refuses 80.5
  // in the table of malformed lines, while SpeedCalcCalibAreaWidth takes 3.5.
  EXPECT_EQ(options.settings[0].type, SettingType::Text);
  EXPECT_EQ(options.settings[0].text, "Russia");
  EXPECT_EQ(options.settings[1].type, SettingType::Int);
  EXPECT_EQ(options.settings[1].intValue, 80);
  EXPECT_EQ(options.settings[2].type, SettingType::Double);
  EXPECT_DOUBLE_EQ(options.settings[2].doubleValue, 3.5);
  EXPECT_EQ(options.settings[3].type, SettingType::Bool);
  EXPECT_TRUE(options.settings[3].boolValue);
  // The type follows the name after a colon, so "numOfThreads:text=4" stays text although 4 reads
  // as a number.
  EXPECT_EQ(options.settings[4].type, SettingType::Text) << "an explicit type wins";
  ASSERT_EQ(options.polylines.size(), 1u);
  EXPECT_EQ(options.polylines[0].name, "cropPolyline");
  // Semicolons separate points and a comma separates x from y, so "0,0;1,0.5;0.25,1" has (1, 0.5)
  // as its second point.
  ASSERT_EQ(options.polylines[0].points.size(), 3u);
  EXPECT_DOUBLE_EQ(options.polylines[0].points[1].x, 1.0);
  EXPECT_DOUBLE_EQ(options.polylines[0].points[1].y, 0.5);
  // This value does not fit in 32 bits, so it also shows that the start time is kept in a wider
  // type.
  EXPECT_EQ(options.startTime, 1664886896000u);
  // Zero is accepted as a frame limit, whereas --repeat refuses it.
  EXPECT_EQ(options.maxFrames, 0);
  EXPECT_EQ(options.repeat, 200);
  EXPECT_EQ(options.frameRate, 25);
  EXPECT_EQ(options.waitTimeout, 30);
  EXPECT_EQ(options.logLevel, 3u);
}

TEST(HostOptions, DefaultsAndHelp) {
  // The plug-in and the video are the only options that must be given.
  const HostOptions options = ParseHostOptions({"--plugin", "p.so", "--video", "v.avi"});
  EXPECT_EQ(options.detectorType, "LprDetector_Zorvan");
  EXPECT_EQ(options.logLevel, 1u);
  EXPECT_FALSE(options.startTime);
  EXPECT_FALSE(options.maxFrames);
  EXPECT_EQ(options.repeat, 1);
  EXPECT_EQ(options.frameRate, 0);
  EXPECT_EQ(options.waitTimeout, 600);
  // Help is accepted alone, without the two options that are otherwise required.
  EXPECT_TRUE(ParseHostOptions({"--help"}).help);
}

// Apart from the cases about a missing option or value, the lines name a plug-in and a video, so
// the refusal can only come from the part that follows. A new case should keep to this, or it may
// pass for the wrong reason.
TEST(HostOptions, RejectsMalformedCommandLines) {
  // Several cases sit just past a limit. Log level 4 follows the accepted 3, and 4294967296 is
  // 2^32, one more than 32 bits can hold. "=5" and ":int=5" have an empty name. A polyline with
  // the single point "0,0" is too short, "1" lacks its y, "inf" is not finite, and the last case
  // has no name before the points.
  const std::vector<std::vector<std::string>> cases = {
      {"--video", "v.avi"},
      {"--plugin", "p.so"},
      {"--plugin", "p.so", "--video"},
      {"--plugin", "p.so", "--video", "v.avi", "extra"},
      {"--plugin", "p.so", "--video", "v.avi", "--colour", "red"},
      {"--plugin", "p.so", "--video", "v.avi", "--log-level", "4"},
      {"--plugin", "p.so", "--video", "v.avi", "--max-frames", "-1"},
      {"--plugin", "p.so", "--video", "v.avi", "--repeat", "0"},
      {"--plugin", "p.so", "--video", "v.avi", "--frame-rate", "-1"},
      {"--plugin", "p.so", "--video", "v.avi", "--wait-timeout", "0"},
      {"--plugin", "p.so", "--video", "v.avi", "--start-time", "12x"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "novalue"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "=5"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", ":int=5"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "minPlateAR=80.5"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "minPlateAR=4294967296"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "SpeedCalcCalibAreaWidth=nan"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "enableVehicleRecognition=yes"},
      {"--plugin", "p.so", "--video", "v.avi", "--set", "x:float=1"},
      {"--plugin", "p.so", "--video", "v.avi", "--polyline", "cropPolyline=0,0"},
      {"--plugin", "p.so", "--video", "v.avi", "--polyline", "cropPolyline=0,0;1"},
      {"--plugin", "p.so", "--video", "v.avi", "--polyline", "cropPolyline=0,0;1,inf"},
      {"--plugin", "p.so", "--video", "v.avi", "--polyline", "0,0;1,1"},
  };
  for (const auto& arguments : cases) {
    std::string line;
    // Joins the arguments so that a failure message shows which case was at fault.
    for (const auto& argument : arguments) {
      line += argument + " ";
    }
    // The type matters: another exception, or none, fails the test.
    EXPECT_THROW(ParseHostOptions(arguments), UsageError) << line;
  }
}

}  // namespace
}  // namespace ZorvanHost
