#include "optrix/envar.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
