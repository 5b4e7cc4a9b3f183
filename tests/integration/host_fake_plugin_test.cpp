// The host program against the scripted stand-in plug-in: what the host hands over (frames, times, settings,
// polylines) and what it writes back (every committed event as one JSON line).

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "host_process.h"
#include "synthetic_clip.h"

namespace HostIntegration {
namespace {

// 2022-10-04 12:34:56 UTC.
constexpr uint64_t kStart = 1664886896000ULL;

// Fixture for runs in which the host's output can be predicted exactly. Three clips are written
// once for the suite, and their frame rates and lengths fix each expected frame number and time.
// Run starts the host on one of them with a chosen detector, and the tests compare the JSON
// events, the log and the exit code with what follows from the clip and the settings.
class HostWithFakePlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new std::string(TestDirectory());
    clip10_ = new std::string(*directory_ + "/clip10.avi");
    clip25_ = new std::string(*directory_ + "/clip25.avi");
    clipLong_ = new std::string(*directory_ + "/clip_long.avi");
    // The two short clips have 12 frames each, 100 ms and 40 ms apart. The long one has 20 frames
    // 100 ms apart, enough for a track to stay open for more than a second.
    ASSERT_TRUE(WriteClip(*clip10_, {160, 120, 10.0, 12}));
    ASSERT_TRUE(WriteClip(*clip25_, {160, 120, 25.0, 12}));
    ASSERT_TRUE(WriteClip(*clipLong_, {96, 64, 10.0, 20}));
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(*directory_, ignored);
  }

  // The fixed start time makes event times predictable: frame n of a clip at 10 frames per second
  // is at kStart + 100 * n. The extra options come last on the command line.
  static HostRun Run(const std::string& detector, const std::string& clip, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--plugin", ZORVAN_FAKE_PLUGIN, "--detector",          detector, "--video",
                                          clip,       "--start-time",     std::to_string(kStart)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunHost(arguments, *directory_);
  }

  static uint64_t Time(const Json::Value& event) { return event["time"].asUInt64(); }

  // The "fakeFrame" events of the video's frames, without the host's blank frames (frame -1).
  static std::vector<Json::Value> VideoFrames(const HostRun& run) {
    std::vector<Json::Value> frames;
    for (const Json::Value& event : run.Named("fakeFrame")) {
      // Tests index the result by video frame, so the host's blank frames must not be among them.
      if (event["frame"].asInt() >= 0) {
        frames.push_back(event);
      }
    }
    return frames;
  }

  static std::string* directory_;
  static std::string* clip10_;
  static std::string* clip25_;
  static std::string* clipLong_;
};

std::string* HostWithFakePlugin::directory_ = nullptr;
std::string* HostWithFakePlugin::clip10_ = nullptr;
std::string* HostWithFakePlugin::clip25_ = nullptr;
std::string* HostWithFakePlugin::clipLong_ = nullptr;

// With four frames to a plate, the 12 frames form three tracks: frames 0 to 3, 4 to 7 and 8 to 11.
// The expected frames, times, plate texts and target ids below follow from this division.
TEST_F(HostWithFakePlugin, WritesEachPlateEventOnceWithItsPayloadAndATargetListPerFrame) {
  const HostRun run = Run("LprDetector_Zorvan", *clip10_,
                          {"--set", "country_1=Germany", "--set", "fakePlateFrames:int=4", "--set", "mode=CPU"});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.malformedLines, 0);
  EXPECT_NE(run.log.find("fake plug-in: module created"), std::string::npos) << run.log;

  const auto plates = run.Named("plateRecognized");
  ASSERT_EQ(plates.size(), 3u);
  for (size_t k = 0; k < plates.size(); ++k) {
    const Json::Value& event = plates[k];
    EXPECT_EQ(event["kind"].asString(), "instant");
    EXPECT_EQ(event["values"]["DetectorsGroup"].asString(), "LprDetector");
    // The frame is the one being delivered when the event came, the time that of the best reading,
    // one frame earlier. For the second plate, k = 1, that is frame 7 and kStart + 600.
    EXPECT_EQ(event["frame"].asInt(), static_cast<int>(4 * k + 3)) << "raised while its last frame was delivered";
    EXPECT_EQ(Time(event), kStart + 100 * (4 * k + 2)) << "the time of the best reading";
    const Json::Value payload = HostRun::Payload(event);
    // Stops here if the payload did not parse to an object, before its members are looked up.
    ASSERT_TRUE(payload.isObject()) << event;
    EXPECT_EQ(payload["Direction"].asInt(), 1);
    ASSERT_EQ(payload["Hypotheses"].size(), 1u);
    const Json::Value& best = payload["Hypotheses"][0];
    EXPECT_EQ(best["PlateFull"].asString(), "FAKE" + std::to_string(k + 1));
    EXPECT_EQ(best["PlateCountry"].asString(), "Germany");
    EXPECT_TRUE(best["OCRQuality"].isInt());
    EXPECT_EQ(best["PlateRectangle"].size(), 4u);
    EXPECT_TRUE(best["TimeBest"].isString());
    EXPECT_TRUE(payload["TimeBegin"].isString());
    EXPECT_TRUE(payload["TimeEnd"].isString());
  }
  // A time on a whole second is written without a fraction; the end, at frame 3, is 300 ms later
  // and has six digits after the point.
  EXPECT_EQ(HostRun::Payload(plates[0])["TimeBegin"].asString(), "20221004T123456");
  EXPECT_EQ(HostRun::Payload(plates[0])["TimeEnd"].asString(), "20221004T123456.300000");

  const auto lists = run.Named("TargetList");
  ASSERT_EQ(lists.size(), 12u);
  for (size_t i = 0; i < lists.size(); ++i) {
    const Json::Value& event = lists[i];
    EXPECT_EQ(event["kind"].asString(), "targetList");
    EXPECT_EQ(event["frame"].asInt(), static_cast<int>(i));
    EXPECT_EQ(event["values"]["DetectorsGroup"].asString(), "LprDetector");
    const Json::Value& list = event["buffers"]["TargetList"];
    EXPECT_EQ(list["time"].asUInt64(), Time(event));
    ASSERT_EQ(list["targets"].size(), 1u) << event;
    const Json::Value& target = list["targets"][0];
    // The integer division gives the track: frames 0 to 3 belong to target 1, and frame 5 to
    // target 2.
    EXPECT_EQ(target["id"].asUInt(), i / 4 + 1);
    // State 1 marks the first frame of a track, 2 its last and 0 those between: frames 4 to 7 give
    // 1, 0, 0, 2.
    EXPECT_EQ(target["state"].asInt(), i % 4 == 0 ? 1 : (i % 4 == 3 ? 2 : 0));
    EXPECT_EQ(target["rect"].size(), 4u);
    EXPECT_EQ(target["properties"]["ObjectClass"].asString(), "Vehicle");
  }
  // A frame's plate events come before its target list.
  for (size_t i = 0; i < run.events.size(); ++i) {
    if (run.events[i]["event"].asString() != "TargetList") {
      continue;
    }
    // Looks at the lines after each target list; a plate event with the same frame number there
    // would break the order.
    for (size_t j = i + 1; j < run.events.size(); ++j) {
      EXPECT_FALSE(run.events[j]["event"].asString() == "plateRecognized" &&
                   run.events[j]["frame"].asInt() == run.events[i]["frame"].asInt())
          << "line " << j;
    }
  }
}

TEST_F(HostWithFakePlugin, DeliversEachFramePlanarWithTheVideoTimeSettingsAndPolylines) {
  const HostRun run = Run("LprDetector_Zorvan", *clip10_,
                          {"--set", "fakeFrameEvents:bool=true", "--set", "country_1=Russia", "--set",
                           "country_2=Germany", "--polyline", "cropPolyline=0.1,0.1;0.9,0.1;0.9,0.9", "--polyline",
                           "cropPolyline=0,0;0.5,0.5", "--polyline", "SpeedCalcCalibArea=0.2,0.3;0.4,0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const auto frames = VideoFrames(run);
  ASSERT_EQ(frames.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Json::Value& values = frames[i]["values"];
    EXPECT_EQ(Time(frames[i]), kStart + 100 * i);
    EXPECT_EQ(values["Width"].asInt(), 160);
    EXPECT_EQ(values["Height"].asInt(), 120);
    // A row may be padded, so the strides are only bounded from below: 160 bytes for luma and half
    // of that for each chroma plane.
    EXPECT_GE(values["Stride0"].asInt(), 160);
    EXPECT_GE(values["Stride1"].asInt(), 80);
    EXPECT_EQ(values["Stride1"].asInt(), values["Stride2"].asInt());
    EXPECT_EQ(values["Plane1Size"].asInt(), values["Stride1"].asInt() * 60) << "4:2:0: 60 chroma rows";

    // The colour written, within the one level that the encoder's own conversion to YUV may lose.
    cv::Mat ycrcb;
    // Converts the one colour of frame i as a picture of a single pixel. OpenCV orders the result
    // Y, Cr, Cb, so index 1 is compared with MeanCr and index 2 with MeanCb; exchanged chroma
    // planes would show here.
    cv::cvtColor(cv::Mat(1, 1, CV_8UC3, ClipColour(static_cast<int>(i))), ycrcb, cv::COLOR_BGR2YCrCb);
    const cv::Scalar mean = cv::mean(ycrcb);
    EXPECT_NEAR(values["MeanY"].asDouble(), mean[0], 1.0) << "frame " << i;
    EXPECT_NEAR(values["MeanCr"].asDouble(), mean[1], 1.0) << "frame " << i;
    EXPECT_NEAR(values["MeanCb"].asDouble(), mean[2], 1.0) << "frame " << i;

    // Five country places are reported, and the three that were not set stay empty.
    EXPECT_EQ(values["Countries"].asString(), "Russia,Germany,,,");
    // Polylines given under the same name are collected, not replaced: they arrive in command-line
    // order, numbered from 1. The one with another name is kept apart, as the next check shows.
    EXPECT_EQ(values["CropAreas"].asString(), "1:0.1,0.1;0.9,0.1;0.9,0.9|2:0,0;0.5,0.5");
    EXPECT_EQ(values["CalibrationArea"].asString(), "1:0.2,0.3;0.4,0.5");
  }
}

// At 25 frames per second the frames are 40 ms apart. After frame 0, frame 3 at 120 ms is too
// early and frame 4 at 160 ms is taken; the next is frame 8 at 320 ms. Frame 12 would follow, but
// the clip ends with frame 11.
TEST_F(HostWithFakePlugin, ParkingDetectorTakesFramesAtLeast150MillisecondsApart) {
  const std::vector<std::string> frameEvents = {"--set", "fakeFrameEvents:bool=true"};
  const HostRun live = Run("LprDetector_Zorvan", *clip25_, frameEvents);
  const HostRun parking = Run("LprDetector_ZorvanParking", *clip25_, frameEvents);
  ASSERT_EQ(live.exitCode, 0) << live.log;
  ASSERT_EQ(parking.exitCode, 0) << parking.log;

  EXPECT_EQ(VideoFrames(live).size(), 12u);
  std::vector<uint64_t> offsets;
  std::vector<int> frames;
  for (const Json::Value& event : VideoFrames(parking)) {
    offsets.push_back(Time(event) - kStart);
    frames.push_back(event["frame"].asInt());
  }
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 160, 320}));
  EXPECT_EQ(frames, (std::vector<int>{0, 4, 8}));
  // Frames that the detector drops get no target list, so there are three and not twelve.
  EXPECT_EQ(parking.Named("TargetList").size(), 3u);
}

TEST_F(HostWithFakePlugin, ArchiveReportsOnlyFinishedTracksFromTheirFirstReadings) {
  // The track spans the whole clip of 20 frames, nearly two seconds, so the report timeout of one
  // second runs out while it is still open.
  const std::vector<std::string> settings = {"--set", "fakePlateFrames:int=20", "--set", "forceReportTimeout=1"};
  const HostRun live = Run("LprDetector_Zorvan", *clipLong_, settings);
  const HostRun archive = Run("LprDetector_ZorvanArchive", *clipLong_, settings);
  ASSERT_EQ(live.exitCode, 0) << live.log;
  ASSERT_EQ(archive.exitCode, 0) << archive.log;

  const auto early = live.Named("plateRecognized");
  // One event only: a track reported early is not reported again when it finishes.
  ASSERT_EQ(early.size(), 1u);
  // Frame 10 is exactly 1000 ms after the first, which is not yet more than a second; frame 11, at
  // 1100 ms, is the first to pass the limit.
  EXPECT_EQ(early[0]["frame"].asInt(), 11) << "live: as soon as more than a second has passed";
  EXPECT_EQ(HostRun::Payload(early[0])["TimeEnd"].asString(), "20221004T123457.100000");

  const auto finished = archive.Named("plateRecognized");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["frame"].asInt(), 19) << "archive: when the track finishes";
  // The report comes at frame 19, but the reading at exactly one second, frame 10, is the last
  // that counts, so the end time has no fraction.
  EXPECT_EQ(HostRun::Payload(finished[0])["TimeEnd"].asString(), "20221004T123457")
      << "archive: readings within a second of the first";
}

// The stand-in's tracks do not end on blank frames: the host's last resort, a reset of its recogniser, ends it.
TEST_F(HostWithFakePlugin, TrackStillOpenAtMaxFramesIsReportedBeforeTheDetectorGoes) {
  // Six frames hold one complete track, frames 0 to 3, and the first two frames of a second one.
  // That one can be reported only while the run is being closed.
  const HostRun run = Run("LprDetector_Zorvan", *clip10_, {"--set", "fakePlateFrames:int=4", "--max-frames", "6"});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const auto plates = run.Named("plateRecognized");
  ASSERT_EQ(plates.size(), 2u) << "the second track is still open at the last frame\n" << run.log;
  EXPECT_EQ(HostRun::Payload(plates[0])["Hypotheses"][0]["PlateFull"].asString(), "FAKE1");
  EXPECT_EQ(HostRun::Payload(plates[1])["Hypotheses"][0]["PlateFull"].asString(), "FAKE2");
  // The frame number -1 tells that the event was raised outside the delivery of a video frame.
  EXPECT_EQ(plates[1]["frame"].asInt(), -1) << "after the last video frame";
  // Closing the open track adds a plate event but no further target list.
  EXPECT_EQ(run.Named("TargetList").size(), 6u);
  for (const Json::Value& event : run.events) {
    // No event may carry a frame number beyond the six delivered; -1 is the only value allowed
    // below zero.
    EXPECT_GE(event["frame"].asInt(), -1) << event;
    EXPECT_LT(event["frame"].asInt(), 6) << event;
  }
  EXPECT_NE(run.log.find("detector destroyed after 6 frames"), std::string::npos) << run.log;
}

// The first refused frame is a warning; the others are counted in the closing line.
TEST_F(HostWithFakePlugin, RefusedFramesAreLoggedOnceCountedAndTheRunGoesOn) {
  struct Case {
    std::string setting;
    size_t lists;
    std::string refused;
  };
  // The first setting refuses frame 2 alone, which leaves 11 target lists. The second refuses
  // frames 2 to 11, ten in all, and leaves the lists of frames 0 and 1.
  for (const Case& c : std::vector<Case>{{"fakeRefuseFrame:int=2", 11, "1 answered with an error"},
                                         {"fakeRefuseFrom:int=2", 2, "10 answered with an error"}}) {
    const HostRun run = Run("LprDetector_Zorvan", *clip10_, {"--set", c.setting});
    // Refused frames have an exit code of their own, since the run itself goes on to the end of
    // the clip.
    EXPECT_EQ(run.exitCode, 3) << run.log;
    const std::string first =
        "[warning] host: frame 2 (time " + std::to_string(kStart + 200) + ") answered with code 4";
    EXPECT_NE(run.log.find(first), std::string::npos) << run.log;
    size_t warnings = 0;
    // Counts the warnings about single frames. Each search starts one character after the last
    // match, so the same line is not found twice. The closing line does not match, as "detector"
    // follows "host: " there.
    for (size_t at = run.log.find("[warning] host: frame "); at != std::string::npos;
         at = run.log.find("[warning] host: frame ", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << run.log;
    EXPECT_NE(run.log.find(c.refused), std::string::npos) << run.log;
    EXPECT_EQ(run.Named("TargetList").size(), c.lists);
  }
}

TEST_F(HostWithFakePlugin, EventsThatCannotBeWrittenFailTheRun) {
  // Linux offers this device, on which writes fail as if the disk were full. Without it the run
  // would prove nothing, so the test stops here.
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  // Calls RunHost directly because Run cannot redirect the events. The detector and the start time
  // are left to the host's defaults.
  const HostRun run = RunHost({"--plugin", ZORVAN_FAKE_PLUGIN, "--video", *clip10_}, *directory_, "/dev/full");
  EXPECT_EQ(run.exitCode, 1) << run.log;
  // The counts show that the host gives up at the first failed write and does not try the later
  // events.
  EXPECT_NE(run.log.find("cannot write the events: 0 were written, then 1 could not be (No space left on device)"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("detector destroyed after 1 frames"), std::string::npos)
      << "the stream stops at once" << run.log;
}

TEST_F(HostWithFakePlugin, FailuresEndTheRunWithAClearMessage) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::string plugin = ZORVAN_FAKE_PLUGIN;
  const std::string clip = *clip10_;
  // Exit code 2 stands for a command line that the host rejects itself, such as a missing option
  // or a value of the wrong form. Code 1 stands for what fails afterwards: loading the plug-in,
  // opening the video, or a detector, setting or polyline that is refused. The case with detector
  // LprDetector appears twice because two messages are expected in its log.
  const std::vector<Case> cases = {
      {{"--plugin", *directory_ + "/absent.so", "--video", clip}, 1, "cannot load the plug-in"},
      {{"--plugin", plugin, "--video", *directory_ + "/absent.avi"}, 1, "cannot open the video"},
      {{"--plugin", plugin, "--video", clip, "--detector", "LprDetector"}, 1, "made no detector of type 'LprDetector'"},
      {{"--plugin", plugin, "--video", clip, "--detector", "LprDetector"},
       1,
       "Detector 'LprDetector' is not supported"},
      {{"--plugin", plugin, "--video", clip, "--set", "mode=gpu"}, 1, "refused the setting mode=gpu with code 6"},
      {{"--plugin", plugin, "--video", clip, "--set", "colour=red"}, 1, "refused the setting colour=red with code 5"},
      {{"--plugin", plugin, "--video", clip, "--polyline", "zones=0,0;1,1"}, 1, "refused the polylines of zones"},
      {{"--plugin", plugin, "--video", clip, "--set", "minPlateAR=high"}, 2, "minPlateAR takes a 32-bit whole"},
      {{"--plugin", plugin, "--video", clip, "--polyline", "cropPolyline=0,0"}, 2, "at least two points"},
      {{"--plugin", plugin}, 2, "--video is required"},
      {{"--plugin", plugin, "--video", clip, "--speed", "2"}, 2, "unknown option '--speed'"},
  };
  for (const Case& testCase : cases) {
    const HostRun run = RunHost(testCase.arguments, *directory_);
    EXPECT_EQ(run.exitCode, testCase.exitCode) << testCase.message << "\n" << run.log;
    EXPECT_NE(run.log.find(testCase.message), std::string::npos) << run.log;
    // A run that fails to start must leave the event output empty, so that a reader does not take
    // it for a result.
    EXPECT_TRUE(run.events.empty()) << testCase.message;
  }
}

}  // namespace
}  // namespace HostIntegration
