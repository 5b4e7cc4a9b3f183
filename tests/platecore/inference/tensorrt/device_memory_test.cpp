/*
 * Checks the buffers for device and pinned host memory against an emulated CUDA device: the byte
 * sizes they derive from the data type, when a resize allocates anew, and what happens when an
 * allocation or a release fails. Allocation failures reach the caller as bad_alloc, while a failed
 * release is only logged.
 */
#include "inference/device_memory.h"

#include "cuda_emu/device.h"
#include "support/log_recorder.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

using namespace ZorvanNumbers;

namespace {

TEST(DeviceMemory, ElementSizesByDataType) {
  EXPECT_EQ(dataTypeSize(nvinfer1::DataType::kFLOAT), 4u);
  EXPECT_EQ(dataTypeSize(nvinfer1::DataType::kHALF), 2u);
  EXPECT_EQ(dataTypeSize(nvinfer1::DataType::kINT8), 1u);
  EXPECT_EQ(dataTypeSize(nvinfer1::DataType::kINT32), 4u);
  EXPECT_EQ(dataTypeSize(nvinfer1::DataType::kBOOL), 1u);
  try {
    dataTypeSize(static_cast<nvinfer1::DataType>(7));
    FAIL() << "no error for an unknown data type";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid DataType.");
  }
}

TEST(DeviceMemory, ResizeKeepsCapacityAndFailedAllocationsThrow) {
  // Ten half floats take 20 bytes. Four need 8, so the block and its address stay; twelve need 24,
  // more than the capacity, so a larger block is allocated.
  GpuMemoryBuffer device(10, nvinfer1::DataType::kHALF);
  void* const first = device.get();
  device.resize(4);
  EXPECT_EQ(device.byteSize(), 8u);
  EXPECT_EQ(device.byteCapacity(), 20u);
  EXPECT_EQ(device.get(), first);
  device.resize(12);
  EXPECT_EQ(device.byteCapacity(), 24u);

  // No device exists from here on. The buffer above is declared earlier, so it is destroyed after
  // the device is back.
  cuda_emu::ScopedDevice none(0);
  EXPECT_THROW(GpuMemoryBuffer(4, nvinfer1::DataType::kFLOAT), std::bad_alloc);
  EXPECT_THROW(PinnedHostBuffer(4, nvinfer1::DataType::kFLOAT), std::bad_alloc);
  PinnedHostBuffer host;
  EXPECT_THROW(host.resize(4), std::bad_alloc);
  EXPECT_EQ(host.get(), nullptr);
}

// Device memory freed while its device cannot be selected: logged at level 0, not fatal.
TEST(DeviceMemory, AFailedReleaseIsLoggedNotFatal) {
  support::LogRecorder log;
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  auto device = std::make_unique<GpuMemoryBuffer>(4, nvinfer1::DataType::kFLOAT);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  // The address is kept because the failed release leaves the block allocated, and the test must
  // free it itself below.
  void* const memory = device->get();
  {
    const cuda_emu::ScopedDevice deviceZeroOnly(1);
    device.reset();
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, LogLevel::Error);
  EXPECT_EQ(log.lines[0].second.rfind("Cuda failure: ", 0), 0u) << log.lines[0].second;
  // Device 1 can be selected again once the scope has ended; device 0 is restored for later tests.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaFree(memory), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
}

}  // namespace
