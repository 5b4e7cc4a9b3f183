/*
 * Exercises the engine cache on real files: where its directories lie, how the verification file
 * is written and read, when a directory matches it, and which temporary files are cleared. The
 * fixture points GPU_CACHE_DIR at a new temporary root for each test, and the tests lay out files
 * there, call the cache functions and look at what is left on disk. The variable belongs to the
 * whole process, so these tests cannot share one process in parallel.
 */
#include "engine_cache/gpu_engine_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using namespace LprZorvan;

namespace {

// The SHA-1 digest of the three bytes "abc"; a file must hold exactly these, without a newline, to
// have it.
const char* const kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Binary mode writes the bytes as given, and the stream closes on return, so the code under test
// finds the whole file.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh temporary directory, used as the GPU cache root while the fixture lives.
class CacheRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each % becomes a random hexadecimal digit, which keeps test programs running side by side
    // apart.
    root_ = fs::temp_directory_path() / fs::unique_path("engine-cache-%%%%-%%%%");
    fs::create_directories(root_);
    ::setenv("GPU_CACHE_DIR", root_.string().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("GPU_CACHE_DIR");
    fs::remove_all(root_);
  }
  fs::path kindDir(const std::string& kind) const { return root_ / "zorvan" / "2022.10.04" / kind; }

  fs::path root_;
};

TEST_F(CacheRoot, KindDirectoryIsMadeUnderTheRoot) {
  EXPECT_EQ(GpuCacheDirectory("lpr"), kindDir("lpr").string());
  EXPECT_TRUE(fs::is_directory(kindDir("lpr")));
  EXPECT_EQ(GpuCacheDirectory("lpr"), kindDir("lpr").string());  // existing: same answer

  ::setenv("GPU_CACHE_DIR", (root_.string() + "/").c_str(), 1);
  // The results are compared as strings, so a root ending in a slash must not lead to a doubled
  // one.
  EXPECT_EQ(GpuCacheDirectory("vehicle"), kindDir("vehicle").string());

  // An empty kind stands for the level above the kinds.
  EXPECT_EQ(fs::path(GpuCacheDirectory("")), root_ / "zorvan" / "2022.10.04");
}

// create_directories answers false for a directory it did not have to make, as when another process
// makes it between the check and the creation: the path is still the answer.
TEST_F(CacheRoot, DirectoryThatAnotherProcessMadeIsStillGiven) {
  fs::create_directories(kindDir("lpr"));
  EXPECT_EQ(GpuCacheDirectory("lpr"), kindDir("lpr").string());
  fs::create_directories(kindDir(""));
  EXPECT_EQ(GpuCacheDirectory(""), kindDir("").string());
}

// A root that is unset, missing or a plain file gives an empty string, not an exception, and a
// missing root is not created.
TEST_F(CacheRoot, NoUsableRootGivesNoDirectory) {
  ::unsetenv("GPU_CACHE_DIR");
  EXPECT_EQ(GpuCacheDirectory("lpr"), "");
  ::setenv("GPU_CACHE_DIR", (root_ / "missing").string().c_str(), 1);
  EXPECT_EQ(GpuCacheDirectory("lpr"), "");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  writeFile(root_ / "plain", "x");
  ::setenv("GPU_CACHE_DIR", (root_ / "plain").string().c_str(), 1);
  EXPECT_EQ(GpuCacheDirectory("lpr"), "");
}

// Here the root is usable but a file stands where the kind's directory belongs: this throws, where
// an unusable root only gives an empty string.
TEST_F(CacheRoot, KindPathThatIsAFileIsAnError) {
  fs::create_directories(kindDir(""));
  writeFile(kindDir("lpr"), "x");
  EXPECT_THROW(GpuCacheDirectory("lpr"), fs::filesystem_error);
}

TEST_F(CacheRoot, VerificationFileListsRegularFilesWithCrLf) {
  const fs::path dir = kindDir("lpr");
  // The subdirectory is there to show that directories are not listed.
  fs::create_directories(dir / "sub");
  writeFile(dir / "a.engine", "abc");
  WriteVerificationFile(dir);
  EXPECT_EQ(readFile(dir / kVerificationFileName), std::string("a.engine\t") + kAbcSha1 + "\r\n");

  // Written again, the file is replaced, never listed itself.
  WriteVerificationFile(dir);
  EXPECT_EQ(readFile(dir / kVerificationFileName), std::string("a.engine\t") + kAbcSha1 + "\r\n");

  fs::remove(dir / "a.engine");
  WriteVerificationFile(dir);
  // Only the subdirectory and the verification file itself remain, and neither is listed.
  EXPECT_EQ(readFile(dir / kVerificationFileName), "");
}

TEST_F(CacheRoot, VerificationFileThatCannotBeCreatedIsReported) {
  // Caught by hand because the exact message counts, its closing newline included.
  try {
    WriteVerificationFile(root_ / "missing");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to create verification file.\n");
  }
}

TEST_F(CacheRoot, VerificationFileThatCannotBeWrittenWholeIsReported) {
  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir);
  writeFile(dir / "a.engine", "abc");
  // Every write to /dev/full fails as on a full disk.
  fs::create_symlink("/dev/full", dir / kVerificationFileName);
  // Opening the device works and only writing fails, so this reaches a later failure than the
  // missing directory does. For so short a text a buffered stream would notice it only when
  // flushed or closed.
  EXPECT_THROW(WriteVerificationFile(dir), std::runtime_error);
}

TEST_F(CacheRoot, ReadingKeepsFirstLinePerNameAndSkipsOddLines) {
  const fs::path file = root_ / "table";
  writeFile(file,
            "a b.engine\t0011\r\n"
            "no tab here\n"
            "x.engine\t\tffff\n"
            "a b.engine\t2222\n"
            "last\tabcd  trailing");
  const VerificationTable table = ReadVerificationFile(file);
  // Names may hold spaces, and a digest ends at white space: "0011\r" gives 0011 and "abcd
  // trailing" gives abcd. The second "a b.engine" loses to the first, and x.engine is dropped
  // because nothing stands between its two tabs. The last line needs no newline.
  EXPECT_EQ(table, (VerificationTable{{"a b.engine", "0011"}, {"last", "abcd"}}));
  EXPECT_TRUE(ReadVerificationFile(root_ / "missing").empty());
}

TEST_F(CacheRoot, LongLinesOfADamagedFileAreReadWithoutFailing) {
  const fs::path file = root_ / "table";
  // About a million characters: a matcher that recurses for each character, as std::regex may,
  // would run out of stack.
  const std::string longText(1 << 20, 'x');
  writeFile(file, longText + "\n" +                           // no tab at all
                      "\t" + longText + "\t \n" +             // no digest behind any tab
                      longText + "\tdigest\n" +               // a very long name
                      "\tlead\t\tx\ty.engine\t00ff rest\n" +  // first name that has a digest
                      "z.engine\t" + longText + "\r\n");
  const VerificationTable table = ReadVerificationFile(file);
  // In the fourth line "lead" is followed by an empty field, so the first name with a digest right
  // behind its tab is x, and y.engine is taken as the digest although 00ff follows.
  EXPECT_EQ(table, (VerificationTable{{longText, "digest"}, {"x", "y.engine"}, {"z.engine", longText}}));
}

TEST_F(CacheRoot, DirectoryMatchRule) {
  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir);
  writeFile(dir / "a.engine", "abc");
  writeFile(dir / "b.engine", "def");
  EXPECT_TRUE(CacheDirectoryMatches(dir));  // no verification file: nothing to disagree with

  WriteVerificationFile(dir);
  EXPECT_TRUE(CacheDirectoryMatches(dir));

  // Same length as before, so only the digest can tell the difference.
  writeFile(dir / "b.engine", "deg");
  EXPECT_FALSE(CacheDirectoryMatches(dir));

  // Stamped again, the directory agrees once more, which leaves the removed file as the only
  // difference.
  WriteVerificationFile(dir);
  fs::remove(dir / "a.engine");
  EXPECT_FALSE(CacheDirectoryMatches(dir));
}

TEST_F(CacheRoot, EntryThatIsNotAFileIsAMismatchNotAnError) {
  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir / "sub");
  EXPECT_NO_THROW(EXPECT_TRUE(CacheDirectoryMatches(dir)));
  writeFile(dir / "sub" / "inner", "abc");
  // Written by hand, since WriteVerificationFile lists no directories. An entry that names one
  // must give false, not an error from trying to read it as a file.
  writeFile(dir / kVerificationFileName, std::string("sub\t") + kAbcSha1 + "\n");
  EXPECT_NO_THROW(EXPECT_FALSE(CacheDirectoryMatches(dir)));
}

TEST_F(CacheRoot, ChangedByteRemovesTheCacheAndTheNextCheckAcceptsItEmpty) {
  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir);
  writeFile(dir / "plate.engine", "engine bytes");
  WriteVerificationFile(dir);
  writeFile(dir / "plate.engine", "engine bytez");

  // One changed byte costs the whole directory, not just the file. The mismatch must not count as
  // acceptance, or the next call would not make the directory again.
  VerifyGpuCache("lpr");
  EXPECT_FALSE(fs::exists(dir));

  VerifyGpuCache("lpr");  // not verified yet: made again, empty, accepted
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(CacheRoot, AcceptedKindIsNotCheckedAgain) {
  const fs::path dir = kindDir("vehicle");
  fs::create_directories(dir);
  writeFile(dir / "car.engine", "abc");
  WriteVerificationFile(dir);
  VerifyGpuCache("vehicle");
  // This change would remove the directory if it were checked; the file's survival shows that the
  // second call did not look.
  writeFile(dir / "car.engine", "abd");
  VerifyGpuCache("vehicle");
  EXPECT_TRUE(fs::exists(dir / "car.engine"));
}

TEST_F(CacheRoot, OtherKindsAreIgnored) {
  VerifyGpuCache("other");
  // Not even the level shared by the kinds is made for an unknown kind.
  EXPECT_FALSE(fs::exists(root_ / "zorvan"));
}

// A build that dies while writing leaves "<engine file>.<pid>.tmp": never listed, never foreign, and
// removed by the next check.
TEST_F(CacheRoot, TemporaryEngineFilesAreNeitherListedNorForeign) {
  struct NameCase {
    const char* name;
    bool temporary;
  };
  // The accepted form is a non-empty name ending in .engine, at most one host part without dots, a
  // process number of digits only, then .tmp at the very end. So "my.host" fails for its dot,
  // "..12" for its empty host, "12x" for its letter and ".engine.12.tmp" for its empty name.
  const NameCase names[] = {
      {"plate_detector_GPU_40217_1.engine.4711.tmp", true},
      {"plate_detector_GPU_40217_1.engine.build-host_2.4711.tmp", true},
      {"a.engine.1.tmp", true},
      {"a.engine.my.host.1.tmp", false},
      {"a.onnx.host.12.tmp", false},
      {"a.engine..12.tmp", false},
      {"a.engine.tmp", false},
      {"a.engine.12x.tmp", false},
      {".engine.12.tmp", false},
      {"a.onnx.12.tmp", false},
      {"a.engine.12.tmp.old", false},
      {"a.engine", false},
      {"notes.tmp", false},
  };
  for (const NameCase& c : names) EXPECT_EQ(IsTemporaryEngineFile(c.name), c.temporary) << c.name;

  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir);
  writeFile(dir / "a.engine", "abc");
  writeFile(dir / "a.engine.99.tmp", "half an engine");
  WriteVerificationFile(dir);
  EXPECT_EQ(readFile(dir / kVerificationFileName), std::string("a.engine\t") + kAbcSha1 + "\r\n");

  // Left over after the stamp, among more engines: the walk passes over them wherever the listing
  // puts them (an unlisted file before the last listed one would be a mismatch).
  for (const char* name : {"b.engine", "c.engine", "d.engine"}) writeFile(dir / name, name);
  WriteVerificationFile(dir);
  // Listing order is up to the file system; twelve leftovers make it likely that some come before
  // the last engine.
  for (int i = 0; i < 12; ++i)
    writeFile(dir / ("x" + std::to_string(i) + ".engine." + std::to_string(i) + ".tmp"), "x");
  EXPECT_TRUE(CacheDirectoryMatches(dir));

  VerifyGpuCache("lpr");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  // Sorted because directory_iterator promises no order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.engine", "b.engine", "c.engine", "d.engine", kVerificationFileName}));

  // The removal works on the directory it is given, not only on those of the cache kinds, and
  // leaves the finished engine alone.
  fs::create_directories(root_ / "other");
  writeFile(root_ / "other" / "b.engine.3.tmp", "z");
  writeFile(root_ / "other" / "b.engine", "z");
  RemoveTemporaryEngineFiles(root_ / "other");
  EXPECT_FALSE(fs::exists(root_ / "other" / "b.engine.3.tmp"));
  EXPECT_TRUE(fs::exists(root_ / "other" / "b.engine"));
}

// A temporary engine file is removed only once its writer is gone: while another process (or the cache
// tool beside a plug-in) writes one, it holds a lock on it.
TEST_F(CacheRoot, TemporaryEngineFilesBeingWrittenStay) {
  const fs::path dir = kindDir("lpr");
  fs::create_directories(dir);
  const fs::path writing = dir / "a.engine.other-host.12.tmp";
  const fs::path abandoned = dir / "b.engine.other-host.13.tmp";
  writeFile(writing, "being written");
  writeFile(abandoned, "left by a build that died");
  // A flock lock belongs to the open file, not to the process, so this descriptor holds off the
  // cleaner's own even within one process. The test can therefore play the other writer itself.
  const int writer = ::open(writing.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  RemoveTemporaryEngineFiles(dir);
  // The contents are compared, not just the presence, so a file emptied by the cleaner would be
  // noticed. The lock is advisory and does not stop this read.
  EXPECT_EQ(readFile(writing), "being written");
  EXPECT_FALSE(fs::exists(abandoned));

  ::close(writer);  // the writer is gone
  // Closing the only descriptor released the lock, so the same call now removes the file.
  RemoveTemporaryEngineFiles(dir);
  EXPECT_FALSE(fs::exists(writing));
}

}  // namespace
