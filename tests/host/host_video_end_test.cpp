// The host program with the licence-plate plug-in over the start of the sample video: the tracks still open
// where the video ends are reported, whatever the detector, the device and vehicle recognition, and so are
// those open where the frame size changes. GPU modes run on the emulated CUDA device.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <string>
#include <vector>

#include "host_process.h"

namespace HostIntegration {
namespace {

// 2022-10-04 12:00:00 UTC.
constexpr uint64_t kStart = 1664884800000ULL;
// At frame 119 two vehicles are in view, one since the first frame and one since frame 60.
constexpr int kFrames = 120;

std::string SampleVideo() { return std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi"; }

// The texts of the vehicles in view at the frame, by the video's ground truth.
std::set<std::string> InViewAt(int frame) {
  std::ifstream in(std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.json");
  Json::Value truth;
  std::set<std::string> texts;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &truth, nullptr)) {
    return texts;
  }
  for (const Json::Value& vehicle : truth["vehicles"]) {
    if (vehicle["first_frame"].asInt() <= frame && frame <= vehicle["last_frame"].asInt()) {
      texts.insert(vehicle["text"].asString());
    }
  }
  return texts;
}

std::string Texts(const std::vector<Json::Value>& events) {
  std::string texts;
  for (const Json::Value& event : events) {
    texts += "\n  frame " + event["frame"].asString() + ": " + event["values"]["Json"].asString();
  }
  return texts;
}

class HostVideoEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path networks =
        std::filesystem::path(ZORVAN_LPR_PLUGIN).parent_path() / "ZorvanSdk" / "ZorvanNetworks" / "onnx";
    std::error_code error;
    if (!std::filesystem::is_directory(networks, error) || std::filesystem::is_empty(networks, error)) {
      GTEST_SKIP() << "the project's networks are absent (" << networks << " is empty; make models makes them)";
    }
    directory_ = TestDirectory();
    setenv("GPU_CACHE_DIR", (directory_ + "/gpu_cache").c_str(), 1);
  }
  void TearDown() override { unsetenv("GPU_CACHE_DIR"); }

  HostRun Run(const std::string& video, const std::string& detector, const std::string& mode,
              std::vector<std::string> extra) const {
    std::vector<std::string> arguments = {
        "--plugin",     ZORVAN_LPR_PLUGIN,      "--detector", detector,       "--video", video,
        "--start-time", std::to_string(kStart), "--set",      "mode=" + mode, "--set",   "country_1=Russia",
        "--set",        "country_2=Germany",    "--set",      "minPlateAR=50"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunHost(arguments, directory_);
  }

  std::string directory_;
};

// Each mode, each detector and vehicle recognition on and off, in few runs.
TEST_F(HostVideoEnd, TracksOpenWhereTheVideoEndsAreReportedInFull) {
  struct Case {
    std::string mode;
    std::string detector;
    bool vehicles;
  };
  const std::vector<Case> cases = {
      {"CPU", "LprDetector_Zorvan", false},        {"CPU", "LprDetector_ZorvanParking", true},
      {"CPU", "LprDetector_ZorvanArchive", false}, {"GPU0", "LprDetector_Zorvan", true},
      {"GPU0", "LprDetector_ZorvanArchive", true}, {"GPU1", "LprDetector_ZorvanParking", false},
  };
  const std::set<std::string> inView = InViewAt(kFrames - 1);
  ASSERT_EQ(inView.size(), 2u) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.detector + (c.vehicles ? " with vehicles" : ""));
    const HostRun run = Run(SampleVideo(), c.detector, c.mode,
                            {"--max-frames", std::to_string(kFrames), "--set",
                             std::string("enableVehicleRecognition=") + (c.vehicles ? "true" : "false")});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // Without the vehicle networks the plug-in reads plates without vehicle data, and says so.
    const bool vehicleKeys = c.vehicles && c.detector != "LprDetector_ZorvanArchive" &&
                             run.log.find("without vehicle data") == std::string::npos;
    std::set<std::string> reported;
    const auto plates = run.Named("plateRecognized");
    for (const Json::Value& event : plates) {
      const Json::Value payload = HostRun::Payload(event);
      const std::string text = payload["Hypotheses"][0]["PlateFull"].asString();
      EXPECT_EQ(event["frame"].asInt(), -1) << "no track ends before the video does: " << text;
      EXPECT_TRUE(reported.insert(text).second) << text << " reported twice" << Texts(plates);
      // As a camera would report them: a track that ends carries its vehicle, a flushed one does not.
      EXPECT_EQ(payload.isMember("VehicleColor"), vehicleKeys) << event;
    }
    EXPECT_EQ(reported, inView) << Texts(plates) << "\n" << run.log;
  }
}

// A raw MJPEG stream whose frames lose their 16 bottom rows at frame 120: the detector resets its recogniser
// there, and the tracks open before must have ended and been reported first, the archive detector's too.
TEST_F(HostVideoEnd, TracksOpenWhereTheFrameSizeChangesAreReportedFirst) {
  const std::string video = directory_ + "/resized.mjpeg";
  {
    cv::VideoCapture capture(SampleVideo());
    ASSERT_TRUE(capture.isOpened());
    std::ofstream out(video, std::ios::binary);
    cv::Mat frame;
    std::vector<uint8_t> jpeg;
    for (int i = 0; i < kFrames + 20 && capture.read(frame); ++i) {
      const cv::Mat shown = i < kFrames ? frame : frame(cv::Rect(0, 0, frame.cols, frame.rows - 16));
      ASSERT_TRUE(cv::imencode(".jpg", shown, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}));
      out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
  }
  const HostRun run = Run(video, "LprDetector_ZorvanArchive", "CPU", {});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  std::set<std::string> before;
  for (const Json::Value& event : run.events) {
    if (event["frame"].asInt() >= kFrames) {
      break;
    }
    if (event["event"].asString() == "plateRecognized") {
      before.insert(HostRun::Payload(event)["Hypotheses"][0]["PlateFull"].asString());
    }
  }
  EXPECT_EQ(before, InViewAt(kFrames - 1)) << Texts(run.Named("plateRecognized")) << "\n" << run.log;
}

}  // namespace
}  // namespace HostIntegration
