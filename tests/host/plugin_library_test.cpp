/*
 * Loads a plug-in by relative path and checks that its entry points are found, that they come from
 * that very file, and that an absent file gives a readable error. The fixture changes the current
 * folder, which the whole process shares, so these tests cannot run side by side in threads.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host_error.h"

namespace ZorvanHost {
namespace {

// Runs in a fresh folder holding a copy of the stand-in plug-in; goes back to the old folder afterwards.
class PluginLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plugin_library_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::copy_file(ZORVAN_FAKE_PLUGIN, directory_ / "copied_plugin.so");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // The process steps out of the folder before it is deleted.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

TEST_F(PluginLibraryTest, LoadsTheNamedFileEvenWithoutAFolder) {
  // The system loader looks up a name without a slash in its library paths, not in the current
  // folder, so the bare name is a case of its own.
  for (const std::string& path : {std::string("copied_plugin.so"), std::string("./copied_plugin.so")}) {
    SCOPED_TRACE(path);
    PluginLibrary library(path);
    ASSERT_NE(library.InitializeModule(), nullptr);
    EXPECT_NE(library.GetModule(), nullptr);
    EXPECT_NE(library.FinalizeModule(), nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(library.InitializeModule()), &info), 0);
    // Compares the files themselves, since the loader may report the path in another spelling.
    EXPECT_TRUE(std::filesystem::equivalent(info.dli_fname, directory_ / "copied_plugin.so")) << info.dli_fname;
  }
  try {
    PluginLibrary absent("absent_plugin.so");
    ADD_FAILURE() << "loaded";
  } catch (const HostError& error) {
    // rfind from position 0 tests the beginning only, so details may follow.
    EXPECT_EQ(std::string(error.what()).rfind("cannot load the plug-in 'absent_plugin.so'", 0), 0u) << error.what();
  }
}

}  // namespace
}  // namespace ZorvanHost
