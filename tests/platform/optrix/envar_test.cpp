/*
 * Checks lookups while the environment changes between calls, so an answer kept from an earlier
 * call would fail. The variables belong to the whole process, and each test unsets what it set.
 */
#include "optrix/envar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(CEnvar, GpuCacheDirFollowsTheEnvironment) {
  ::setenv("GPU_CACHE_DIR", "/tmp/engine-cache", 1);
  EXPECT_EQ(ZktOptrix::CEnvar::GpuCacheDir(), "/tmp/engine-cache");
  ::unsetenv("GPU_CACHE_DIR");
  EXPECT_EQ(ZktOptrix::CEnvar::GpuCacheDir(), "");
}

TEST(CEnvar, LookupAnswersEmptyForUnsetAndEmptyNames) {
  ::setenv("OPTRIX_TEST_SETTING", "value", 1);
  EXPECT_EQ(ZktOptrix::CEnvar::Lookup("OPTRIX_TEST_SETTING"), "value");
  ::unsetenv("OPTRIX_TEST_SETTING");
  EXPECT_EQ(ZktOptrix::CEnvar::Lookup("OPTRIX_TEST_SETTING"), "");
  EXPECT_EQ(ZktOptrix::CEnvar::Lookup(""), "");
}

TEST(CEnvar, LookupTellsAnEmptySettingFromAMissingOne) {
  std::string value = "untouched";
  ::unsetenv("OPTRIX_TEST_SETTING");
  // The two-argument form reports whether the variable exists and leaves value alone when it does
  // not. The one-argument form cannot tell this, as an empty string is also its answer for an
  // unset name.
  EXPECT_FALSE(ZktOptrix::CEnvar::Lookup("OPTRIX_TEST_SETTING", value));
  EXPECT_EQ(value, "untouched");
  ::setenv("OPTRIX_TEST_SETTING", "", 1);
  EXPECT_TRUE(ZktOptrix::CEnvar::Lookup("OPTRIX_TEST_SETTING", value));
  EXPECT_EQ(value, "");
  ::unsetenv("OPTRIX_TEST_SETTING");
  EXPECT_FALSE(ZktOptrix::CEnvar::Lookup("", value));
}

}  // namespace
