// The engine files a cache kind must hold before it is stamped.

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "engine_cache/gpu_engine_cache.h"
#include "engine_files.h"

namespace cacheforge {
namespace {

namespace fs = boost::filesystem;
using ZorvanNumbers::PlateCountry;
using Names = std::vector<std::string>;

// Gives a test its own directory tree with an empty "lpr" kind in it. The files put there hold
// just their own names, so the listing checks turn on names and places, not on real engine
// content.
class CacheKindEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    // unique_path puts a random hexadecimal digit for each %, which keeps tests running at the
    // same time out of each other's files.
    root_ = fs::temp_directory_path() / fs::unique_path("engine-files-%%%%%%%%");
    fs::create_directories(root_ / "lpr");
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next call looks at it.
    std::ofstream(file.string()) << file.filename().string();
  }

  fs::path root_;
};

TEST_F(CacheKindEngines, PlateNetworksIncludeTheCharacterNetworksOfTheCountries) {
  const fs::path networks = root_ / "networks";
  for (const char* model :
       {"onnx/ru_1line.onnx", "tensorrt/ru_2line.onnx", "onnx/ru_2line.onnx", "onnx/by_1line.onnx",
        "onnx/am_1line.onnx", "onnx/rus_1line.onnx", "onnx/ru_line.onnx", "onnx/ru_1line.xml", "onnx/ru_xline.onnx"})
    touch(networks / model);
  // RU is given twice but its networks appear once, and by_1line comes first although RU was asked
  // first. Of the near misses, rus_1line has another prefix, ru_line and ru_xline lack the digit,
  // and ru_1line.xml has the wrong extension; am_1line belongs to a country not asked for.
  EXPECT_EQ(EngineNetworks("lpr", {PlateCountry::RU, PlateCountry::BY, PlateCountry::RU}, networks),
            (Names{"four_points", "plate_detector", "by_1line", "ru_1line", "ru_2line", "type"}));
  // A missing directory is no error: the networks that don't depend on a country are still listed.
  EXPECT_EQ(EngineNetworks("lpr", {PlateCountry::DE}, root_ / "missing"),
            (Names{"four_points", "plate_detector", "type"}));
  // The countries add nothing for this kind, though matching ru files exist.
  EXPECT_EQ(EngineNetworks("vehicle", {PlateCountry::RU}, networks),
            (Names{"car_detector", "four_points", "brand_model_points", "brand_model_crop", "headlights",
                   "color_points", "color_crop"}));
}

TEST_F(CacheKindEngines, OnlyARegularFileForTheGpuWithHashAndPrecisionCounts) {
  const fs::path lpr = root_ / "lpr";
  // The one file here that counts: the blank of "Tesla T4" is written as an underscore, followed
  // by a numeric hash and the precision.
  touch(lpr / "four_points_Tesla_T4_40217_1.engine");
  touch(lpr / "plate_detector_Other_GPU_40217_1.engine");    // another GPU
  fs::create_directories(lpr / "type_Tesla_T4_1_1.engine");  // not a file
  touch(lpr / "ru_1line_Tesla_T4_x_1.engine");               // no hash
  // ru_2line has two near misses, one with a further suffix and one with an empty hash, and stays
  // missing.
  touch(lpr / "ru_2line_Tesla_T4_12_1.engine.tmp");
  touch(lpr / "ru_2line_Tesla_T4__1.engine");
  const Names networks{"four_points", "plate_detector", "type", "ru_1line", "ru_2line"};
  EXPECT_EQ(MissingEngineFiles(lpr, networks, "Tesla T4", EngineListing::Directory),
            (Names{"plate_detector", "type", "ru_1line", "ru_2line"}));
  // No verification file has been written, so even four_points is missing by this listing although
  // its engine is on disk.
  EXPECT_EQ(MissingEngineFiles(lpr, networks, "Tesla T4", EngineListing::VerificationFile), networks);
  EXPECT_EQ(MissingEngineFiles(root_ / "missing", {"four_points"}, "Tesla T4", EngineListing::Directory),
            Names{"four_points"});
}

TEST_F(CacheKindEngines, AKindIsStampedOnlyWithEveryEngineFile) {
  const fs::path lpr = root_ / "lpr";
  const Names networks{"four_points", "type"};
  touch(lpr / "four_points_Tesla_T4_40217_1.engine");
  EXPECT_EQ(StampCacheKind(lpr, networks, "Tesla T4"),
            "Engine files missing in " + lpr.string() +
                ": type_Tesla_T4_*.engine (the builds saved none of them: TensorRT could not build those networks, or "
                "their files could not be written)");
  // A refused stamp must leave no verification file behind.
  EXPECT_FALSE(fs::exists(lpr / "verificationFile.kqvf"));

  touch(lpr / "type_Tesla_T4_7_1.engine");
  // Empty text means the kind was stamped; the file then lists both engines.
  EXPECT_EQ(StampCacheKind(lpr, networks, "Tesla T4"), "");
  EXPECT_EQ(LprZorvan::ReadVerificationFile(lpr / "verificationFile.kqvf").size(), 2u);
  EXPECT_TRUE(LprZorvan::CacheDirectoryMatches(lpr));
}

// A directory that cannot take files (here a path below a regular file) is named with the system's reason.
TEST_F(CacheKindEngines, TheReasonIsTheSystemsAnswerToATrialWrite) {
  // A path below a regular file fails for every user, whereas permission bits would not stop a
  // test run as root.
  touch(root_ / "file");
  const fs::path below = root_ / "file" / "lpr";
  EXPECT_EQ(StampCacheKind(below, {"four_points", "car_detector"}, "Zorvan Emulated CUDA Device"),
            "Engine files missing in " + below.string() +
                ": four_points_Zorvan_Emulated_CUDA_Device_*.engine, car_detector_Zorvan_Emulated_CUDA_Device_*.engine "
                "(files cannot be written there: Not a directory)");
}

}  // namespace
}  // namespace cacheforge
