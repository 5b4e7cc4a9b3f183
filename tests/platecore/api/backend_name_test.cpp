/*
 * Checks the names of backend values 0 to 4, and that the values just outside, 5 and -1, give
 * UNKNOWN instead of an error.
 */
#include "api/backend_name.h"

#include <gtest/gtest.h>

namespace ZorvanNumbers {
namespace {

TEST(BackendName, NamesEveryBackendAndUnknownOtherwise) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "NVIDIA"}, {1, "OPENVINO"}, {2, "SYNET"}, {3, "OPENCV"}, {4, "HUAWEI"}, {5, "UNKNOWN"}, {-1, "UNKNOWN"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(getBackendName(static_cast<NNPreferredBackend>(value)), name) << value;
  }
}

}  // namespace
}  // namespace ZorvanNumbers
