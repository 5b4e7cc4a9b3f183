/*
 * Checks file reading and path splitting. The file tests work in a temporary directory and record
 * log lines, because a failed read must both log a message and throw it. The path tests are pure
 * string checks and touch no files.
 */
#include "api/file_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "api/global_logger.h"
#include "support/log_recorder.h"

using namespace ZorvanNumbers;

namespace {

using RecordingSink = support::RecordingSink;

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("platecore_file_utils_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    GlobalLogger::setLogSink(&sink_);
  }
  void TearDown() override {
    // The logger is global and holds a pointer to this fixture's sink, so it must be detached
    // before the sink is destroyed.
    GlobalLogger::setLogSink(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void expectReadFailure(const std::string& path, const std::string& message) {
    try {
      readFile(path);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
    ASSERT_FALSE(sink_.lines.empty());
    // The last log entry must carry level 0 and the same text as the exception.
    EXPECT_EQ(sink_.lines.back(), (std::pair<std::int32_t, std::string>{0, message}));
  }

  std::filesystem::path dir_;
  RecordingSink sink_;
};

}  // namespace

TEST_F(FileUtilsTest, ReadsWholeFilesAsBytes) {
  // The explicit length of 10 keeps the bytes after the embedded zero, where a plain C string
  // would stop.
  const std::string bytes("bin\0ary\r\n\xff", 10);
  EXPECT_EQ(readFile(write("model.bin", bytes)), bytes);
  EXPECT_EQ(readFile(write("empty.bin", "")), "");
  EXPECT_TRUE(fileExists(write("x", "1")));
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(FileUtilsTest, MissingFileIsLoggedAndThrown) {
  const std::string path = (dir_ / "absent.bin").string();
  EXPECT_FALSE(fileExists(path));
  expectReadFailure(path, "File not found: " + path);
}

TEST_F(FileUtilsTest, UnreadableOpenedPathIsAnErrorNotZeros) {
  // A directory opens as a stream on Linux but cannot be read.
  expectReadFailure(dir_.string(), "Failed to read file: " + dir_.string());
}

TEST(PathUtils, JoinPathAlwaysInsertsOneSeparator) {
  EXPECT_EQ(joinPath("nets", "type"), "nets/type");
  // An existing trailing slash is not merged, and an empty first part still gets the separator.
  EXPECT_EQ(joinPath("nets/", "type"), "nets//type");
  EXPECT_EQ(joinPath("", "type"), "/type");
}

TEST(PathUtils, PathPieces) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* stem;
    const char* parent;
  };
  // The split is at the last dot of the file name. Without a dot the whole name counts as the
  // extension and the stem is empty; the dot in "./nets" has no effect.
  const Case cases[] = {
      {"/opt/nets/ru_1line.engine", "ru_1line.engine", "engine", "ru_1line", "/opt/nets"},
      {"nets/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", "nets"},
      {"./nets/type", "type", "type", "", "./nets"},
      {"noext", "noext", "noext", "", ""},
      {"dir/", "", "", "", "dir"},
      {"/file", "file", "file", "", "/"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileName(c.path), c.name) << c.path;
    EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(fileStem(c.path), c.stem) << c.path;
    EXPECT_EQ(parentDirectory(c.path), c.parent) << c.path;
  }
}
