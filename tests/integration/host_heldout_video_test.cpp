// The host program with the licence-plate plug-in over the held-out clip: one minute, 30 vehicles of the four
// plate kinds drawn in faces, plate styles, bodies and a background the networks never saw, some side by
// side, some driving away. Every vehicle should be reported once with its exact text, country and direction,
// and nothing else; the test holds the figures reached so far as floors and prints the whole table.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "host_process.h"

namespace HostIntegration {
namespace {

// Floors for the vehicles read exactly once and the reports of no vehicle's text: what the committed
// networks reach here in every run, less one for the machine's load (the engine comes later on a busy
// machine, and the live detector skips the frames before it; the runs so far: 29 each, 1 other).
// The goal is 30 and 0: raise them as the networks improve.
constexpr int kReadOnceAtLeast = 28;
constexpr int kOtherReportsAtMost = 2;

struct Truth {
  std::string text;
  std::string country;
  int direction;  // 1 down the image, 2 up
  std::string kind;
};

std::vector<Truth> LoadTruth(const std::string& path) {
  std::ifstream file(path);
  Json::Value root;
  std::vector<Truth> vehicles;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), file, &root, nullptr)) return vehicles;
  for (const Json::Value& v : root["vehicles"]) {
    vehicles.push_back({v["text"].asString(), v["country"].asInt() == 40 ? "Russia" : "Germany",
                        v["direction"].asString() == "upward" ? 2 : 1, v["plate_type_name"].asString()});
  }
  return vehicles;
}

TEST(HostHeldOutVideo, LiveDetectorReportsEachVehicleOnce) {
  const std::filesystem::path networks =
      std::filesystem::path(ZORVAN_LPR_PLUGIN).parent_path() / "ZorvanSdk" / "ZorvanNetworks";
  std::error_code error;
  if (!std::filesystem::is_directory(networks / "onnx", error)) {
    GTEST_SKIP() << "the project's networks are absent (" << networks.string() << ")";
  }
  const std::string directory = ZORVAN_HELDOUT_VIDEO_DIR;
  const std::vector<Truth> vehicles = LoadTruth(directory + "/heldout_720p.json");
  ASSERT_EQ(vehicles.size(), 30u) << "the held-out clip's ground truth is missing or damaged";

  // At a camera's pace, so that the frames skipped while the engine is built do not grow with the host's speed.
  const HostRun run =
      RunHost({"--plugin", ZORVAN_LPR_PLUGIN, "--frame-rate", "25", "--detector", "LprDetector_Zorvan", "--video",
               directory + "/heldout_720p.avi", "--start-time", "1664884800000", "--set", "mode=CPU", "--set",
               "country_1=Russia", "--set", "country_2=Germany", "--set", "minPlateAR=50"},
              TestDirectory());
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.malformedLines, 0);

  // Plate events by text: (country, direction) of each.
  std::map<std::string, std::vector<std::pair<std::string, int>>> reports;
  for (const Json::Value& event : run.Named("plateRecognized")) {
    const Json::Value payload = HostRun::Payload(event);
    const Json::Value& best = payload["Hypotheses"][0];
    reports[best["PlateFull"].asString()].emplace_back(best["PlateCountry"].asString(), payload["Direction"].asInt());
  }

  int readOnce = 0;
  for (const Truth& vehicle : vehicles) {
    const auto found = reports.find(vehicle.text);
    const size_t count = found == reports.end() ? 0 : found->second.size();
    const bool ok = count == 1 && found->second[0] == std::make_pair(vehicle.country, vehicle.direction);
    readOnce += ok ? 1 : 0;
    std::cout << "[heldout video] " << std::left << std::setw(10) << vehicle.text << " " << std::setw(9) << vehicle.kind
              << " " << (ok ? "read once" : std::to_string(count) + " exact report(s)") << "\n";
  }
  int otherReports = 0;
  for (const auto& [text, list] : reports) {
    bool known = false;
    for (const Truth& vehicle : vehicles) known = known || vehicle.text == text;
    if (known) continue;
    otherReports += static_cast<int>(list.size());
    std::cout << "[heldout video] other report: " << text << " x" << list.size() << "\n";
  }
  std::cout << "[heldout video] read once " << readOnce << " of " << vehicles.size() << ", other reports "
            << otherReports << "\n";
  ::testing::Test::RecordProperty("heldout_video_read_once", readOnce);
  ::testing::Test::RecordProperty("heldout_video_other_reports", otherReports);
  EXPECT_GE(readOnce, kReadOnceAtLeast);
  EXPECT_LE(otherReports, kOtherReportsAtMost);
}

}  // namespace
}  // namespace HostIntegration
