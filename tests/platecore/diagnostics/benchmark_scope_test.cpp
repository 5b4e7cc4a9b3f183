/*
 * Checks that a benchmark scope owns its name and, with no recording started here, prints nothing
 * to stdout or stderr.
 */
#include "diagnostics/benchmark_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(BenchmarkScope, KeepsItsOwnCopyOfTheName) {
  auto name = std::make_unique<std::string>("prepare");
  ZBenchmark::Scope scope(*name);
  // Destroys the caller's string while the scope lives; a scope holding a reference or view would
  // now read freed memory.
  name.reset();
  EXPECT_EQ(scope.name(), "prepare");
  // Braces are needed: with parentheses this would declare a function.
  ZBenchmark::Scope empty{std::string()};
  EXPECT_EQ(empty.name(), "");
}

TEST(BenchmarkScope, MarksAndNestingChangeNothingAndWriteNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    ZBenchmark::Scope outer("GPUProcessor");
    for (int i = 0; i < 100; ++i) {
      ZBenchmark::Scope inner("result");
      inner.mark("text");
      outer.mark(std::to_string(i));
      EXPECT_EQ(inner.name(), "result");
    }
    EXPECT_EQ(outer.name(), "GPUProcessor");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
