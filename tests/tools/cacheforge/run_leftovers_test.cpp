// What a failed run takes away again.

#include <gtest/gtest.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "engine_cache/gpu_engine_cache.h"
#include "run_leftovers.h"

namespace cacheforge {
namespace {

namespace fs = boost::filesystem;

// Plays the part of a build on a scratch version directory with two kinds, telling leftovers_
// about each step as it goes. Every test gets a new fixture object, so nothing is remembered from
// one test to the next.
class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::unique_path("leftovers-%%%%%%%%");
    version_ = root_ / "zorvan" / "2022.10.04";
    fs::create_directories(version_ / "lpr");
    fs::create_directories(version_ / "vehicle");
    leftovers_.SetVersionDirectory(version_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& file, const std::string& text) { std::ofstream(file.string()) << text; }
  std::string read(const fs::path& file) {
    std::ifstream in(file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root_;
  fs::path version_;
  RunLeftovers leftovers_;
};

TEST_F(Leftovers, AnUnfinishedKindKeepsOnlyWhatItsVerificationFileVouchedFor) {
  write(version_ / "lpr" / "four_points.engine", "old engine");
  write(version_ / "lpr" / "type.engine", "old type");
  // At this point the stamp vouches for both files, four_points.engine and type.engine, with their
  // present content.
  LprZorvan::WriteVerificationFile(version_ / "lpr");
  const std::string stamp = read(version_ / "lpr" / "verificationFile.kqvf");
  write(version_ / "vehicle" / "car_detector.engine", "other kind");

  // This has to come before the build changes anything: by the time Remove() runs the verification
  // file is gone, and what it vouched for could no longer be read.
  leftovers_.RememberVerifiedFiles("lpr");
  leftovers_.BuildStarted("lpr");
  // The build rewrote one engine, wrote a new one and took the stamp away.
  write(version_ / "lpr" / "type.engine", "rebuilt, unfinished");
  write(version_ / "lpr" / "plate_detector.engine", "new");
  fs::remove(version_ / "lpr" / "verificationFile.kqvf");
  leftovers_.Remove();

  EXPECT_EQ(read(version_ / "lpr" / "four_points.engine"), "old engine");
  // The name was in the old stamp but the content has changed since, so being listed is not enough
  // to be kept.
  EXPECT_FALSE(fs::exists(version_ / "lpr" / "type.engine"));
  EXPECT_FALSE(fs::exists(version_ / "lpr" / "plate_detector.engine"));
  EXPECT_TRUE(LprZorvan::CacheDirectoryMatches(version_ / "lpr"));
  // The stamp is written anew for the one file that survived. The old one listed two, which is why
  // the text compared below must differ.
  EXPECT_EQ(LprZorvan::ReadVerificationFile(version_ / "lpr" / "verificationFile.kqvf").size(), 1u);
  EXPECT_NE(read(version_ / "lpr" / "verificationFile.kqvf"), stamp);
  // This kind had no stamp either, but no build of it was started, so its file is left alone.
  EXPECT_EQ(read(version_ / "vehicle" / "car_detector.engine"), "other kind");
}

TEST_F(Leftovers, StampedKindsAndKindsNotBuiltStayAndEmptyDirectoriesGo) {
  write(version_ / "vehicle" / "car_detector.engine", "new");
  // Neither kind has a verification file yet, so there is nothing to vouch for files found later.
  leftovers_.RememberVerifiedFiles("lpr");
  leftovers_.RememberVerifiedFiles("vehicle");
  leftovers_.BuildStarted("vehicle");
  LprZorvan::WriteVerificationFile(version_ / "vehicle");
  // Reported only once the verification file is written; from here on Remove() leaves the kind as
  // it is.
  leftovers_.Stamped("vehicle");
  leftovers_.BuildStarted("lpr");
  write(version_ / "lpr" / "four_points.engine", "unfinished");
  leftovers_.Remove();
  // The unfinished engine was the only file here, so the directory goes along with it.
  EXPECT_FALSE(fs::exists(version_ / "lpr"));
  EXPECT_EQ(read(version_ / "vehicle" / "car_detector.engine"), "new");

  // With the last kind gone, a second Remove() takes away the empty version directory and its
  // parent zorvan, but stops below root_, though that is empty too.
  fs::remove_all(version_ / "vehicle");
  leftovers_.Remove();
  EXPECT_FALSE(fs::exists(root_ / "zorvan"));
  EXPECT_TRUE(fs::exists(root_));
}

}  // namespace
}  // namespace cacheforge
