// The host program with the licence-plate plug-in in GPU mode, on the emulated CUDA device, over the sample
// video: the host hands NV12 frames in device memory to the plug-in, which reads them through the GPU
// tracking recogniser, on GPU 0 and on GPU 1 (where the host's frames stay on device 0). The video runs three times at
// twice the camera's rate: the plug-in skips frames while its engine is built, so the first runs only warm it up (the
// build takes a busy machine more than one run). In the last, each vehicle that passes is reported once with its
// plate, country and direction, the one still in view at the end once the video has ended, and nothing else is.

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "host_process.h"
#include "video_truth.h"

namespace {

using HostIntegration::HostRun;

// 2022-10-04 12:00:00 UTC.
constexpr std::uint64_t kStart = 1664884800000ULL;
constexpr int kFrameMilliseconds = 40;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kClipFrames = 500;

const std::map<int, std::string>& countryNames() {
  static const std::map<int, std::string> names{{40, "Russia"}, {11, "Germany"}};
  return names;
}

constexpr int kRuns = 3;

// The clip frame of the event's best reading in the last run; -1 for the runs before.
int lastRunFrame(const Json::Value& event) {
  const auto frame = static_cast<int>((event["time"].asUInt64() - kStart) / kFrameMilliseconds);
  constexpr int kWarmUpFrames = (kRuns - 1) * kClipFrames;
  return frame < kWarmUpFrames ? -1 : frame - kWarmUpFrames;
}

// The vehicle whose plate holds the event's best reading in its frame; -1 when none does.
int vehicleOf(const Json::Value& event, int frame, const std::vector<e2e::Vehicle>& vehicles) {
  const Json::Value payload = HostRun::Payload(event);
  const Json::Value& rectangle = payload["Hypotheses"][0]["PlateRectangle"];
  if (rectangle.size() != 4) return -1;
  const cv::Point2f centre(static_cast<float>((rectangle[0].asDouble() + rectangle[2].asDouble()) / 2 * kWidth),
                           static_cast<float>((rectangle[1].asDouble() + rectangle[3].asDouble()) / 2 * kHeight));
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    const int k = frame - vehicles[i].firstFrame;
    if (k < 0 || k >= static_cast<int>(vehicles[i].quads.size())) continue;
    if (cv::pointPolygonTest(vehicles[i].quads[k], centre, false) >= 0) return static_cast<int>(i);
  }
  return -1;
}

void expectEveryPassingPlateOnce(const std::string& mode) {
  const std::filesystem::path networks =
      std::filesystem::path(ZORVAN_LPR_PLUGIN).parent_path() / "ZorvanSdk" / "ZorvanNetworks" / "onnx";
  std::error_code error;
  if (!std::filesystem::is_directory(networks, error) || std::filesystem::is_empty(networks, error)) {
    GTEST_SKIP() << "the project's networks are absent (" << networks << " is empty; make models makes them)";
  }
  const std::vector<e2e::Vehicle> vehicles = e2e::loadTruth();
  ASSERT_EQ(vehicles.size(), 6u) << "ground truth missing under " << ZORVAN_E2E_VIDEO_DIR;

  const std::string directory = HostIntegration::TestDirectory();
  setenv("GPU_CACHE_DIR", (directory + "/gpu_cache").c_str(), 1);
  const HostRun run = HostIntegration::RunHost({"--plugin",     ZORVAN_LPR_PLUGIN,
                                                "--detector",   "LprDetector_Zorvan",
                                                "--video",      std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi",
                                                "--start-time", std::to_string(kStart),
                                                "--set",        "mode=" + mode,
                                                "--set",        "country_1=Russia",
                                                "--set",        "country_2=Germany",
                                                "--set",        "minPlateAR=50",
                                                "--repeat",     std::to_string(kRuns),
                                                "--frame-rate", "50"},
                                               directory);
  unsetenv("GPU_CACHE_DIR");
  std::filesystem::remove_all(directory, error);

  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.malformedLines, 0);
  EXPECT_NE(run.log.find("host: the detector prefers NV12 frames in device memory\n"), std::string::npos) << run.log;

  const auto events = run.Named("plateRecognized");
  std::vector<std::vector<Json::Value>> byVehicle(vehicles.size());
  for (const Json::Value& event : events) {
    const int frame = lastRunFrame(event);
    if (frame < 0) continue;
    const int v = vehicleOf(event, frame, vehicles);
    if (v < 0) {
      ADD_FAILURE() << "an event of no plate: " << event;
      continue;
    }
    byVehicle[static_cast<std::size_t>(v)].push_back(event);
  }
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    const e2e::Vehicle& vehicle = vehicles[i];
    const int lastFrame = vehicle.firstFrame + static_cast<int>(vehicle.quads.size()) - 1;
    if (lastFrame >= kClipFrames - 10) {
      ASSERT_EQ(byVehicle[i].size(), 1u) << vehicle.text << ": still in view when the video ends\n" << run.log;
      EXPECT_EQ(byVehicle[i][0]["frame"].asInt(), -1) << vehicle.text << ": once the video has ended";
      continue;
    }
    ASSERT_EQ(byVehicle[i].size(), 1u) << vehicle.text << "\n" << run.log;
    const Json::Value payload = HostRun::Payload(byVehicle[i][0]);
    const Json::Value& best = payload["Hypotheses"][0];
    EXPECT_EQ(best["PlateFull"].asString(), vehicle.text);
    EXPECT_EQ(best["PlateCountry"].asString(), countryNames().at(vehicle.country)) << vehicle.text;
    EXPECT_EQ(payload["Direction"].asInt(), 1) << vehicle.text << ": the vehicles come down the image";
  }
}

}  // namespace

TEST(TrackingGpuVideo, HostProgramFeedsThePluginInGpuModeDeviceFramesAndGetsEveryPassingPlateOnce) {
  expectEveryPassingPlateOnce("GPU0");
}

// The plug-in passes its GPU index as the engine's device: everything the engine puts on the device, and
// every kernel it launches, must be on device 1.
TEST(TrackingGpuVideo, HostProgramFeedsThePluginOnGpu1AndGetsEveryPassingPlateOnce) {
  expectEveryPassingPlateOnce("GPU1");
}
