/*
 * Calls every entry point of the datasets saver used here and checks that, with default settings,
 * the output directory stays empty. Only the plate points saver exists in that setup, and its two
 * folder names are checked as plain strings. The fixture gives each test a fresh directory and
 * removes it afterwards.
 */
#include "diagnostics/datasets_saver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <opencv2/core.hpp>

#include "diagnostics/plate_points_saver.h"

using namespace ZorvanNumbers;
namespace fs = std::filesystem;

namespace {

class DatasetsSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process id and test name keep parallel runs apart. Anything left under the same name is
    // deleted first, because the emptiness check would otherwise fail on old files.
    directory = fs::temp_directory_path() / ("datasets_saver_" + std::to_string(::getpid()) + "_" + test);
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  fs::path directory;
  DatasetSettings settings;
};

TEST_F(DatasetsSaverTest, HoldsOnlyThePlatePointsSaverAndWritesNothing) {
  DatasetsSaver saver(settings, directory.string());
  ASSERT_NE(saver.platePointsSaver(), nullptr);
  EXPECT_EQ(saver.platePointsSaver()->goodFolder(), directory.string() + "/plate_points_good");
  EXPECT_EQ(saver.platePointsSaver()->badFolder(), directory.string() + "/plate_points_bad");
  EXPECT_EQ(saver.sampleSaver(), nullptr);
  EXPECT_EQ(saver.frameHistory(), nullptr);

  PlateObservation plate;
  plate.frameLabel = 4;
  plate.plateRect = cv::Rect(10, 10, 50, 12);
  plate.corners = {{10, 10}, {60, 10}, {60, 22}, {10, 22}};
  TrackResult track;
  // The sample saver and frame history are null here, so these calls must cope with their absence,
  // also for an empty candidate list.
  saver.addFrame(cv::Mat(20, 20, CV_8UC1, cv::Scalar(3)), 4);
  saver.addPlatePoints(plate);
  saver.addPlateCandidates({plate}, true);
  saver.addPlateCandidates({}, false);
  saver.notifyFrame({TrackObservations{1, {plate}}});
  saver.addTrack(track, TrackObservations{1, {plate}});
  saver.addRegions({cv::Rect(1, 1, 5, 5)}, 4);
  EXPECT_TRUE(fs::is_empty(directory));
}

// A trailing slash in the directory is kept, which gives a double slash in the path.
TEST_F(DatasetsSaverTest, JoinsFoldersByPlainConcatenation) {
  DatasetsSaver saver(settings, directory.string() + "/");
  EXPECT_EQ(saver.platePointsSaver()->goodFolder(), directory.string() + "//plate_points_good");
  EXPECT_EQ(saver.platePointsSaver()->badFolder(), directory.string() + "//plate_points_bad");
}

}  // namespace
