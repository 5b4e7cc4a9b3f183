// The host program on the emulated CUDA device with the plug-in on GPU 1 and vehicle recognition on: the
// host's frames and the plug-in's colour copies stay on device 0, the host thread's, while the engines and
// their kernels are on device 1. Plates come with their vehicle, and the run ends normally.

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "host_process.h"

namespace {

using HostIntegration::HostRun;

namespace fs = std::filesystem;

// The plug-in's folder: its networks folder holds the project's plate networks and, beside them, the test
// kit's vehicle attribute networks.
void linkNetworks(const fs::path& networks) {
  for (const char* kind : {"onnx", "synet"}) {
    fs::create_directories(networks / kind);
    for (const fs::path& source :
         {fs::path(ZORVAN_PLATE_NETWORKS_DIR) / kind, fs::path(ZORVAN_VEHICLE_TEST_NETWORKS_DIR) / kind}) {
      for (const fs::directory_entry& file : fs::directory_iterator(source)) {
        const fs::path link = networks / kind / file.path().filename();
        if (!fs::exists(link)) fs::create_symlink(file.path(), link);
      }
    }
  }
}

TEST(HostGpu1Vehicles, PlatesComeWithTheirVehicleWhenTheEngineIsOnDevice1) {
  std::error_code error;
  if (fs::is_empty(fs::path(ZORVAN_PLATE_NETWORKS_DIR) / "onnx", error)) {
    GTEST_SKIP() << "the project's networks are absent (make models makes them)";
  }
  const std::string directory = HostIntegration::TestDirectory() + "/gpu1_vehicles";
  fs::remove_all(directory, error);
  linkNetworks(fs::path(directory) / "plugin" / "ZorvanSdk" / "ZorvanNetworks");
  setenv("GPU_CACHE_DIR", (directory + "/gpu_cache").c_str(), 1);
  // The first two vehicles of the clip pass; each event comes with its vehicle.
  const HostRun run =
      HostIntegration::RunHost({"--plugin",     ZORVAN_LPR_PLUGIN,    "--plugin-dir", directory + "/plugin",
                                "--detector",   "LprDetector_Zorvan", "--video",      ZORVAN_SAMPLE_VIDEO,
                                "--start-time", "1664884800000",      "--max-frames", "230",
                                "--set",        "mode=GPU1",          "--set",        "enableVehicleRecognition=true",
                                "--set",        "country_1=Russia",   "--set",        "country_2=Germany",
                                "--set",        "minPlateAR=50"},
                               directory);
  unsetenv("GPU_CACHE_DIR");
  fs::remove_all(directory, error);

  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("(0 answered with an error,"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("cuda_emu:"), std::string::npos) << "memory of one device reached from another\n" << run.log;
  const auto events = run.Named("plateRecognized");
  int withVehicle = 0;
  for (const Json::Value& event : events) {
    withVehicle += HostRun::Payload(event).isMember("VehicleBrand") ? 1 : 0;
  }
  EXPECT_GE(events.size(), 2u) << run.log;
  EXPECT_EQ(withVehicle, static_cast<int>(events.size())) << "every plate comes with its vehicle\n" << run.log;
}

}  // namespace
