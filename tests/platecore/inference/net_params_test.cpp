/*
 * Checks that a default-made parameter record is fully defined, with empty texts and lists, zero
 * numbers and a false flag.
 */
#include "inference/net_params.h"

#include <gtest/gtest.h>

namespace ZorvanNumbers {
namespace {

TEST(NetParams, DefaultRecordIsEmptyAndZero) {
  const NetParams params;
  EXPECT_TRUE(params.networksDir.empty());
  EXPECT_TRUE(params.name.empty());
  EXPECT_TRUE(params.inputNames.empty());
  EXPECT_TRUE(params.outputNames.empty());
  EXPECT_TRUE(params.synetBatchSizes.empty());
  EXPECT_TRUE(params.engineCacheDir.empty());
  // The back end is cast to join the integers, so its default must be the enumerator whose value
  // is 0.
  for (std::int32_t value : {params.maxBatch, params.channels, params.width, params.height, params.minWidth,
                             params.minHeight, params.maxWidth, params.maxHeight, params.precision, params.device,
                             static_cast<std::int32_t>(params.backend)}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_FALSE(params.keepEnginesInMemory);
}

}  // namespace
}  // namespace ZorvanNumbers
