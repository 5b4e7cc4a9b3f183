/*
 * Runs the project's networks through the TensorRT back end on an emulated device and compares the
 * results with OpenCV DNN on the same parameters and input. Host runs take a blob and may be split
 * into chunks; device runs read what was written to the engine's input buffer beforehand and need
 * only the shape. The later tests cover loading: which model file is read, which failures throw,
 * which leave the back end unloaded, and when the container falls back to another one.
 */
#include "inference/tensorrt_backend.h"

#include "cuda_emu/device.h"
#include "inference/dnn_backend.h"
#include "inference/net_container.h"
#include "inference/network_file.h"
#include "inference/trt_inference_engine.h"
#include "tensorrt_test_support.h"

#include <cuda.h>
#include <cuda_runtime_api.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace ZorvanNumbers;
using support::LogRecorder;
using support::NetworksDir;
using testing::HasSubstr;

namespace {

// Largest difference accepted between two back ends; repeated runs of the same engine are compared
// for exact equality instead.
constexpr double kTolerance = 1e-4;

struct Case {
  std::string network;
  std::vector<int> shape;  // N, C, H, W
};

// A cv::Mat of more than two dimensions has rows and cols of -1, so the sizes are taken from its
// size array.
std::vector<int> outputShape(const cv::Mat& m) { return std::vector<int>(m.size.p, m.size.p + m.dims); }

// The blob must be continuous, since it is copied as one block: {2, 1, 32, 128} gives 8192 floats,
// or 32768 bytes. A failed assertion leaves only this helper, not the calling test.
void writeToDevice(TensorrtBackend& backend, const cv::Mat& blob) {
  ASSERT_EQ(cudaMemcpy(backend.getInputData(), blob.ptr<float>(), blob.total() * sizeof(float), cudaMemcpyHostToDevice),
            cudaSuccess);
}

// Every project network gives the outputs of OpenCV DNN, host and device paths alike.
TEST(TensorrtBackend, ProjectNetworksMatchOpenCvDnn) {
  // Plate detector sizes vary because its height and width are dynamic; 65x65 still runs, while
  // 64x64 is refused in the profile test below.
  const std::vector<Case> cases = {
      {"plate_detector", {2, 1, 480, 640}}, {"plate_detector", {1, 1, 65, 65}}, {"plate_detector", {1, 1, 272, 352}},
      {"four_points", {3, 1, 64, 192}},     {"type", {5, 1, 32, 128}},          {"ru_1line", {2, 1, 32, 128}},
      {"ru_2line", {2, 1, 60, 120}},        {"car_detector", {1, 3, 512, 512}}, {"headlights", {1, 3, 224, 224}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network + " " + std::to_string(c.shape[2]) + "x" + std::to_string(c.shape[3]));
    NetParams params = support::tensorrtParams(kit::networksDir(), c.network);
    TensorrtBackend trt(params);
    ASSERT_TRUE(trt.loaded);
    EXPECT_EQ(trt.kind, NNPreferredBackend::NVIDIA);
    DnnBackend dnn(params);
    const cv::Mat blob = support::randomBlob(c.shape, c.shape[2]);
    std::vector<cv::Mat> expected, host, device, aliased;
    dnn.forward(blob, expected);
    trt.forward(blob, host);
    // forwardDevice gets no blob, so the input buffer must be filled before it is called.
    writeToDevice(trt, blob);
    trt.forwardDevice(c.shape, device);
    ASSERT_EQ(host.size(), expected.size());
    ASSERT_EQ(device.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // Host outputs are flattened to one row, whereas device outputs keep the network's own
      // shape, so only the latter are compared by shape.
      EXPECT_EQ(host[k].rows, 1);
      EXPECT_LT(support::maxDifference(host[k], expected[k]), kTolerance);
      EXPECT_EQ(outputShape(device[k]), outputShape(expected[k]));
      EXPECT_LT(support::maxDifference(device[k], expected[k]), kTolerance);
    }
    trt.forwardDeviceUnsafeOutput(c.shape, aliased);
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_LT(support::maxDifference(aliased[k], expected[k]), kTolerance);
  }
}

TEST(TensorrtBackend, HostBatchesAreCutIntoChunksOfMaxBatch) {
  NetParams params = support::tensorrtParams(kit::networksDir(), "four_points");
  TensorrtBackend trt(params);
  ASSERT_TRUE(trt.loaded);
  DnnBackend dnn(params);
  // One item more than two full batches forces a short last chunk: with a maxBatch of 4, the 9
  // items run as 4, 4 and 1, and the joined output holds 9 * 8 = 72 values.
  const cv::Mat blob = support::randomBlob({2 * params.maxBatch + 1, 1, 64, 192}, 7);
  std::vector<cv::Mat> expected, outputs;
  dnn.forward(blob, expected);
  trt.forward(blob, outputs);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].rows, 1);
  EXPECT_EQ(outputs[0].total(), static_cast<std::size_t>(blob.size[0]) * 8);
  EXPECT_LT(support::maxDifference(outputs[0], expected[0]), kTolerance);

  std::vector<cv::Mat> untouched;
  // A batch of zero items returns without touching the output list.
  const int none[4] = {0, 1, 64, 192};
  trt.forward(cv::Mat(4, none, CV_32F), untouched);
  EXPECT_TRUE(untouched.empty());

  std::vector<cv::Mat> direct;
  try {
    // The engine itself does not split batches; that is done by forward, so calling infer directly
    // with one item too many must throw.
    trt.inferenceEngine->infer(support::randomBlob({params.maxBatch + 1, 1, 64, 192}), direct);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "input bach size > max batch size");
  }
}

TEST(TensorrtBackend, DeviceRunsOutsideTheProfileFailBeforeRunning) {
  NetParams params = support::tensorrtParams(kit::networksDir(), "plate_detector");
  TensorrtBackend trt(params);
  ASSERT_TRUE(trt.loaded);
  std::vector<cv::Mat> outputs;
  // In turn: a batch above maxBatch, a height above the limit, a size below it, and a shape with
  // three dimensions instead of four. The outputs are irrelevant, as each is refused before the
  // run.
  for (const std::vector<std::int32_t>& dims : std::vector<std::vector<std::int32_t>>{
           {params.maxBatch + 1, 1, 480, 640}, {1, 1, 1441, 640}, {1, 1, 64, 64}, {1, 1, 480}}) {
    LogRecorder log;
    try {
      trt.forwardDevice(dims, outputs);
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "setBindingDimensions failed");
    }
    ASSERT_FALSE(log.lines.empty());
    // The error is also logged, with the same text as the exception, and nothing is logged after
    // it.
    EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, std::string("setBindingDimensions failed")));
  }
}

// Unsafe outputs alias the engine's host buffers: the next run changes them; copied outputs stay.
TEST(TensorrtBackend, UnsafeOutputsChangeWithTheNextRunCopiesDoNot) {
  NetParams params = support::tensorrtParams(kit::networksDir(), "type");
  TensorrtBackend trt(params);
  ASSERT_TRUE(trt.loaded);
  const std::vector<std::int32_t> dims = {2, 1, 32, 128};
  std::vector<cv::Mat> copied, aliased, other;
  writeToDevice(trt, support::randomBlob({2, 1, 32, 128}, 1));
  trt.forwardDevice(dims, copied);
  trt.forwardDeviceUnsafeOutput(dims, aliased);
  // The clone owns its data, so it still holds the first result if a later run overwrites either
  // of the other outputs.
  const cv::Mat before = copied[0].clone();
  EXPECT_EQ(cv::norm(aliased[0], before, cv::NORM_INF), 0.0);
  // A different input makes the next run produce different values, without which an overwritten
  // buffer could not be told from an untouched one.
  writeToDevice(trt, support::randomBlob({2, 1, 32, 128}, 2));
  trt.forwardDevice(dims, other);
  EXPECT_EQ(cv::norm(copied[0], before, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(aliased[0], before, cv::NORM_INF), 0.0);
  // The aliased matrix now shows the second run's result, though nobody assigned to it.
  EXPECT_EQ(cv::norm(aliased[0], other[0], cv::NORM_INF), 0.0);
}

TEST(TensorrtBackend, ForwardMakesTheEngineContextCurrentOnTheCallingThread) {
  NetParams params = support::tensorrtParams(kit::networksDir(), "type");
  TensorrtBackend trt(params);
  ASSERT_TRUE(trt.loaded);
  // The current CUDA context belongs to a thread, so a separate thread lets the test set a wrong
  // one without disturbing the main thread.
  std::thread([&] {
    int foreign = 0;
    // The address of a local variable serves as a handle that differs from the engine's context,
    // so forward has to replace it.
    cuCtxSetCurrent(reinterpret_cast<CUcontext>(&foreign));
    std::vector<cv::Mat> outputs;
    trt.forward(support::randomBlob({1, 1, 32, 128}), outputs);
    CUcontext current = nullptr;
    cuCtxGetCurrent(&current);
    EXPECT_EQ(current, cudaEmuPrimaryContext());
  }).join();
}

TEST(TensorrtBackend, ModelComesFromTheTensorrtFolderFirst) {
  NetworksDir dir;
  std::filesystem::create_directories(dir.file("tensorrt"));
  {
    // Neither file: unloaded, nothing logged.
    LogRecorder log;
    TensorrtBackend trt(support::tensorrtParams(dir.str(), "type"));
    EXPECT_FALSE(trt.loaded);
    EXPECT_FALSE(trt.inferenceEngine);
    EXPECT_TRUE(log.lines.empty());
  }
  // With only the onnx folder filled, the model is found there.
  dir.copy("type", true, false);
  EXPECT_TRUE(TensorrtBackend(support::tensorrtParams(dir.str(), "type")).loaded);
  dir.write("tensorrt/type.onnx", std::string(40, 'x'));  // read first, so its cipher error stops the load
  EXPECT_THROW(TensorrtBackend(support::tensorrtParams(dir.str(), "type")), std::exception);
}

// With a digest list beside the networks, a damaged model is refused by name from either folder, and
// the container does not fall back to another back end.
TEST(TensorrtBackend, DigestListRefusesADamagedModelByName) {
  for (const std::string model : {"onnx/type.onnx", "tensorrt/type.onnx"}) {
    SCOPED_TRACE(model);
    NetworksDir dir;
    std::filesystem::create_directories(dir.file("tensorrt"));
    dir.copy("type");
    // The tensorrt case gets its own copy of the model; the onnx case just writes the same bytes
    // back.
    dir.write(model, dir.read("onnx/type.onnx"));
    // The digest is taken from the intact file, so it must be written before the damage; the load
    // that follows proves that the list itself is accepted.
    dir.write(kNetworkDigestList, dir.digestLine(model));
    EXPECT_TRUE(TensorrtBackend(support::tensorrtParams(dir.str(), "type")).loaded);

    std::string bytes = dir.read(model);
    // Flipping one bit keeps the file size, so only the digest can reveal the change.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    dir.write(model, bytes);
    const std::string refusal =
        "Network file " + dir.file(model) + " is damaged: its digest differs from " + dir.file(kNetworkDigestList);
    LogRecorder log;
    NetContainer<std::string> net;
    NetParams params = support::tensorrtParams(dir.str(), "type");
    // These are the settings with which the container falls back to SYNET when no device exists,
    // so the exception here shows that damage does not lead to a fallback.
    params.synetBatchSizes = {1, 2};
    try {
      net.load(std::move(params), {});
      FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), refusal);
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, refusal));
  }
}

TEST(TensorrtBackend, ModelTensorrtRefusesLeavesItUnloadedWithTheParserMessage) {
  NetworksDir dir;
  // The text is enciphered properly, so deciphering succeeds and the failure comes from the ONNX
  // parser. Unlike a cipher error, this does not throw.
  dir.writeEnciphered("onnx/type.onnx", "not an onnx model");
  LogRecorder log;
  TensorrtBackend trt(support::tensorrtParams(dir.str(), "type"));
  EXPECT_FALSE(trt.loaded);
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Warning, std::string("Error parsing model: type")));
  EXPECT_EQ(log.lines[log.lines.size() - 2].first, LogLevel::Error);  // the parser's own message
  EXPECT_THAT(log.lines[log.lines.size() - 2].second, HasSubstr("ONNX parser"));
}

// Without a device the back end stays unloaded with a warning and the container falls back.
TEST(TensorrtBackend, WithoutADeviceTheContainerFallsBack) {
  // Declared first, so the device stays absent until the container is destroyed.
  cuda_emu::ScopedDevice none(0);
  NetworksDir dir;
  dir.copy("type");
  LogRecorder log;
  NetContainer<std::string> net;
  NetParams params = support::tensorrtParams(dir.str(), "type");
  params.synetBatchSizes = {1, 2};
  net.load(std::move(params), {});
  ASSERT_TRUE(net.backend);
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::SYNET);
  const std::vector<std::string> warnings = support::loadWarnings(log.lines);
  // The back end first says why it did not load, then the container names the replacement it
  // chose.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("CUDA device 0 is not available for type"));
  EXPECT_EQ(warnings[1], "Specified backend <NVIDIA> not supported in this build. Using SYNET backend instead");
}

TEST(TensorrtBackend, ContainerOnADeviceKeepsTheTensorrtBackendWithoutWarning) {
  LogRecorder log;
  NetContainer<std::string> net;
  net.load(support::tensorrtParams(kit::networksDir(), "four_points"), {});
  ASSERT_TRUE(net.backend);
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::NVIDIA);
  for (const auto& line : log.lines) {
    // Warnings about unchecked loads are allowed here; every other line must be informational, so
    // a hidden fallback or engine error would fail the test.
    if (!support::isUncheckedLoadWarning(line.second)) {
      EXPECT_EQ(line.first, LogLevel::Info) << line.second;
    }
  }
}

}  // namespace
