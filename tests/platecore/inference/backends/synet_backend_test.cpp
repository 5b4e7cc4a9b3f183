/*
 * Runs networks through SynetBackend and checks the results, mostly against DnnBackend, whose
 * answers serve as the reference to within 1e-4. Each test puts its network into a NetworksDir,
 * builds a parameter record with the output names and batch sizes, and constructs the back ends
 * from that record. Besides the output values, the tests look into the runners to see which batch
 * sizes ran, which input shape they hold and whether the layout is channels-last. Refusals are
 * checked through the exception and, where a LogRecorder is present, through the lines it
 * collected.
 */
#include "inference/synet_backend.h"

#include "backend_test_support.h"
#include "inference/dnn_backend.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZorvanNumbers;
using support::NetworksDir;

namespace {

// There is no 5, so five images need more than one run, and the largest size is 6, so bigger blobs
// must be split as well.
const std::vector<std::int32_t> kMulti = {1, 2, 3, 4, 6};

// The DNN back end's answer for each image alone, stacked: what a batch run must reproduce in order.
cv::Mat perImage(DnnBackend& dnn, const cv::Mat& blob) {
  cv::Mat result;
  for (int i = 0; i < blob.size[0]; ++i) {
    std::vector<cv::Mat> out;
    dnn.forward(support::images(blob, i, 1), out);
    // reshape(1, n) turns the answer into one column of n rows, so push_back builds a single long
    // column, image after image. With 88 values per image, image i fills rows i * 88 to i * 88 +
    // 87. Only the first output is kept.
    result.push_back(out[0].reshape(1, static_cast<int>(out[0].total())));
  }
  return result;
}

// Counts the values, not the images, that the latest run left in a runner's output buffer; the
// tests expect 0 for a runner that never ran. A batch size that was not configured gives 0 too, so
// ask only for configured sizes.
std::size_t lastRunSize(const SynetBackend& synet, std::int32_t batch) {
  for (const auto& runner : synet.runners)
    if (runner.second == batch) return runner.first.output.size();
  return 0;
}

}  // namespace

TEST(SynetBackend, LoadsOneRunnerPerBatchSize) {
  NetworksDir dir;
  dir.copy("type");
  SynetBackend synet(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET));
  EXPECT_TRUE(synet.loaded);
  EXPECT_EQ(synet.kind, NNPreferredBackend::SYNET);
  ASSERT_EQ(synet.runners.size(), kMulti.size());
  for (std::size_t i = 0; i < kMulti.size(); ++i) {
    const SynetRunner& runner = synet.runners[i].first;
    // Runners keep the order of the configured batch sizes, so index i must pair with kMulti[i].
    EXPECT_EQ(synet.runners[i].second, kMulti[i]);
    EXPECT_TRUE(runner.loaded);
    EXPECT_EQ(runner.batch, static_cast<std::uint64_t>(kMulti[i]));
    EXPECT_EQ(runner.channels, 1u);
    EXPECT_EQ(runner.height, 32u);
    EXPECT_EQ(runner.width, 128u);
    EXPECT_FALSE(runner.nhwc);
  }
}

TEST(SynetBackend, StaysUnloadedWithoutFilesOrBatchSizesOrWhenSynetRefusesTheModel) {
  NetworksDir dir;
  dir.copy("type", false, true);
  // Both constructions must return normally and leave loaded false, whereas the damaged models in
  // the next test make the constructor throw.
  EXPECT_FALSE(SynetBackend(support::params(dir.str(), "type", {"18"}, {}, NNPreferredBackend::SYNET)).loaded);
  EXPECT_FALSE(SynetBackend(support::params(dir.str(), "missing", {"18"}, kMulti, NNPreferredBackend::SYNET)).loaded);
}

TEST(SynetBackend, RefusesADamagedModelByName) {
  NetworksDir dir;
  // Closes the network element as well, so the texts it is appended to leave that element open.
  const std::string relu = R"(<layer type="Relu" name="r" src="x" dst="y"/></network>)";
  // The last case asks for 1000000000 * 2 values, 8 GB as floats, while the weights file written
  // below holds 16 bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown layer", R"(<network><layer type="Magic" name="m" dst="x"/></network>)"},
      {"zero input dimension",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 3 0 8"/></input></layer>)" + relu},
      {"huge weights", R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Const" name="c" dst="w"><weight offset="0" dim="1000000000 2"/></layer>)" +
                           relu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A fresh recorder for each case makes sure that the last line seen below was logged by this
    // model and not by an earlier one.
    support::LogRecorder log;
    dir.writeEnciphered("synet/bad.xml", c.second);
    dir.writeEnciphered("synet/bad.bin", std::string(16, '\0'));
    try {
      SynetBackend synet(support::params(dir.str(), "bad", {"y"}, {1}, NNPreferredBackend::SYNET));
      FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      // rfind with start position 0 can only match at the beginning, so this tests a prefix and
      // leaves the wording of the reason open.
      EXPECT_EQ(text.rfind("Synet network " + dir.file("synet/bad.xml") + " cannot be loaded: ", 0), 0u) << text;
      ASSERT_FALSE(log.lines.empty());
      // The caller and the log must get the same text, so the thrown message is compared whole
      // with the last logged line.
      EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, text));
    }
  }
}

TEST(SynetBackend, BatchesSplitGreedilyAndKeepImagesInOrder) {
  NetworksDir dir;
  dir.copy("type");
  const NetParams p = support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET);
  DnnBackend dnn(p);
  struct Case {
    int images;
    std::vector<std::pair<std::int32_t, std::size_t>> runs;  // batch size, images of its last run
  };
  // The largest size that still fits is taken each time: 5 images run as 4 + 1, not 3 + 2, and 13
  // run as 6 + 6 + 1. Sizes listed with 0 must stay idle.
  const std::vector<Case> cases = {
      {5, {{4, 4}, {1, 1}, {2, 0}, {3, 0}, {6, 0}}},
      {13, {{6, 6}, {1, 1}, {2, 0}, {3, 0}, {4, 0}}},
      {12, {{6, 6}, {1, 0}}},
      {7, {{6, 6}, {1, 1}, {4, 0}}},
      {1, {{1, 1}, {6, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.images) + " images");
    // The back end is rebuilt for each case because lastRunSize reads buffers that outlive a
    // forward call. With a shared object, the run of 4 from the first case would still show in the
    // second, where 0 is expected.
    SynetBackend synet(p);
    const cv::Mat blob = support::randomBlob({c.images, 1, 32, 128}, c.images);
    std::vector<cv::Mat> outputs;
    synet.forward(blob, outputs);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].cols, 1);
    // The batch runs are joined into one column with 88 values per image, so 5 images give 440
    // rows.
    EXPECT_EQ(outputs[0].rows, c.images * 88);
    EXPECT_LT(support::maxDifference(outputs[0], perImage(dnn, blob)), 1e-4);
    for (const auto& run : c.runs)
      EXPECT_EQ(lastRunSize(synet, run.first), run.second * 88) << "batch size " << run.first;
  }
}

TEST(SynetBackend, BatchSizeOneRunsImageAfterImageAndForwardFromSkipsImages) {
  NetworksDir dir;
  dir.copy("four_points");
  const NetParams p = support::params(dir.str(), "four_points", {"56"}, {1}, NNPreferredBackend::SYNET);
  SynetBackend synet(p);
  DnnBackend dnn(p);
  const cv::Mat blob = support::randomBlob({8, 1, 64, 192});
  // The network gives 8 values per image, so the reference column has 64 rows.
  const cv::Mat expected = perImage(dnn, blob);

  std::vector<cv::Mat> outputs;
  synet.forward(blob, outputs);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_LT(support::maxDifference(outputs[0], expected), 1e-4);

  // Starting at image 5 leaves images 5, 6 and 7, whose values are rows 40 to 63 of the reference;
  // the end of rowRange is exclusive.
  EXPECT_LT(support::maxDifference(synet.forwardFrom(blob, 5), expected.rowRange(5 * 8, 8 * 8)), 1e-4);
  // A start equal to the number of images, or beyond it, gives an empty matrix and no exception.
  EXPECT_TRUE(synet.forwardFrom(blob, 8).empty());
  EXPECT_TRUE(synet.forwardFrom(blob, 9).empty());
}

TEST(SynetBackend, BatchSizesWithoutOneRunWhatFits) {
  NetworksDir dir;
  dir.copy("type");
  SynetBackend synet(support::params(dir.str(), "type", {"18"}, {2}, NNPreferredBackend::SYNET));
  ASSERT_TRUE(synet.loaded);
  // With 2 as the only batch size, three images allow one run. The third image gets no answer, so
  // the result has 176 rows and not 264.
  EXPECT_EQ(synet.forwardFrom(support::randomBlob({3, 1, 32, 128}), 0).rows, 2 * 88);
}

TEST(SynetBackend, KitNetworksMatchOpenCvDnn) {
  NetworksDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> outputs;
    std::vector<int> shape;
  };
  // Shapes are images, channels, height, width. The character networks get two and three images,
  // the others one, although every network is loaded with all the batch sizes of kMulti.
  const std::vector<Case> cases = {
      {"ru_1line", {"output"}, {2, 1, 32, 128}},
      {"ru_2line", {"output"}, {3, 1, 60, 120}},
      {"brand_model_points", {"model"}, {1, 1, 192, 192}},
      {"car_detector", {"574", "555"}, {1, 3, 512, 512}},
      {"plate_detector", {"scores", "boxes"}, {1, 1, 480, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.copy(c.name);
    // Both back ends take their output names from the same record, so position i stands for the
    // same output in a and b.
    const NetParams p = support::params(dir.str(), c.name, c.outputs, kMulti, NNPreferredBackend::SYNET);
    SynetBackend synet(p);
    DnnBackend dnn(p);
    const cv::Mat blob = support::randomBlob(c.shape);
    std::vector<cv::Mat> a, b;
    synet.forward(blob, a);
    dnn.forward(blob, b);
    // The loop below indexes a, b and c.outputs together, so the counts must agree before it
    // starts.
    ASSERT_EQ(a.size(), c.outputs.size());
    ASSERT_EQ(b.size(), c.outputs.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LT(support::maxDifference(a[i], b[i]), 1e-4) << c.outputs[i];
  }
}

TEST(SynetBackend, TwoOutputsComeBackInTheOrderOfTheNames) {
  NetworksDir dir;
  dir.copy("plate_detector");
  // Running both orders shows that the caller's list decides the positions and not the order in
  // which the model declares its outputs.
  for (const auto& names : {std::vector<std::string>{"scores", "boxes"}, std::vector<std::string>{"boxes", "scores"}}) {
    SCOPED_TRACE(names[0]);
    const NetParams p = support::params(dir.str(), "plate_detector", names, {1}, NNPreferredBackend::SYNET);
    SynetBackend synet(p);
    DnnBackend dnn(p);
    // 65 x 65 has 323 priors.
    const cv::Mat blob = support::randomBlob({1, 1, 65, 65});
    std::vector<cv::Mat> a, b;
    synet.forward(blob, a);
    dnn.forward(blob, b);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // Two scores and four box values per prior give 646 and 1292 values, so the sizes alone tell
    // the outputs apart.
    const std::size_t scores = 323 * 2, boxes = 323 * 4;
    EXPECT_EQ(a[0].total(), names[0] == "scores" ? scores : boxes);
    EXPECT_EQ(b[0].total(), names[0] == "scores" ? scores : boxes);
    EXPECT_EQ(a[1].total(), names[0] == "scores" ? boxes : scores);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_LT(support::maxDifference(a[i], b[i]), 1e-4);
  }
}

TEST(SynetBackend, InputOfAnotherSizeReshapesTheNetwork) {
  NetworksDir dir;
  dir.copy("plate_detector");
  const NetParams p = support::params(dir.str(), "plate_detector", {"scores", "boxes"}, {1}, NNPreferredBackend::SYNET);
  // One pair of back ends serves all the sizes below, so each forward has to reshape a network
  // left at the previous size, both growing and shrinking.
  SynetBackend synet(p);
  DnnBackend dnn(p);
  for (const auto& size : std::vector<std::pair<int, int>>{{200, 120}, {65, 65}, {640, 480}, {333, 97}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    // The pairs are width first, while the blob wants height before width, hence second before
    // first.
    const cv::Mat blob = support::randomBlob({1, 1, size.second, size.first});
    std::vector<cv::Mat> a, b;
    synet.forward(blob, a);
    dnn.forward(blob, b);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_LT(support::maxDifference(a[0], b[0]), 1e-4);
    EXPECT_LT(support::maxDifference(a[1], b[1]), 1e-4);
    // The runner's own dimensions must follow the latest blob; they do not stay at the size the
    // model was loaded with.
    EXPECT_EQ(synet.runners[0].first.width, static_cast<std::uint64_t>(size.first));
    EXPECT_EQ(synet.runners[0].first.height, static_cast<std::uint64_t>(size.second));
  }
}

TEST(SynetBackend, RefusesABlobThatDoesNotFit) {
  NetworksDir dir;
  dir.copy("type");
  SynetBackend synet(support::params(dir.str(), "type", {"18"}, {1}, NNPreferredBackend::SYNET));
  // Created after the back end, so that anything logged while loading stays out of the count
  // below.
  support::LogRecorder log;
  std::vector<cv::Mat> outputs;
  // Three channels meet a network that takes one; the next blob has only three dimensions instead
  // of four. Each refusal must log exactly one line.
  EXPECT_THROW(synet.forward(support::randomBlob({1, 3, 32, 128}), outputs), std::runtime_error);
  EXPECT_THROW(synet.forward(support::randomBlob({2, 32, 128}), outputs), std::runtime_error);
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST(SynetBackend, ChannelsLastModelTransposesInAndOut) {
  NetworksDir dir;
  dir.copy("kit_conv_nhwc");
  const NetParams p = support::params(dir.str(), "kit_conv_nhwc", {"features"}, {1, 2}, NNPreferredBackend::SYNET);
  SynetBackend synet(p);
  ASSERT_TRUE(synet.loaded);
  EXPECT_TRUE(synet.runners[0].first.nhwc);
  // Channels, height and width are reported by meaning, 3, 16 and 20, even though the model itself
  // keeps channels last.
  EXPECT_EQ(synet.runners[1].first.channels, 3u);
  EXPECT_EQ(synet.runners[1].first.height, 16u);
  EXPECT_EQ(synet.runners[1].first.width, 20u);
  DnnBackend dnn(p);
  // The caller's blob stays in images, channels, height, width order. Three images with batch
  // sizes 1 and 2 run as 2 + 1, so both runners have to transpose.
  const cv::Mat blob = support::randomBlob({3, 3, 16, 20});
  std::vector<cv::Mat> a, b;
  synet.forward(blob, a);
  dnn.forward(blob, b);
  EXPECT_LT(support::maxDifference(a[0], b[0]), 1e-4);
}

TEST(SynetBackend, DetectionOutputRowsStopAtTheFirstMinusOne) {
  NetworksDir dir;
  // The "image" input only feeds a convolution; the detections come from constant inputs.
  dir.writeEnciphered("synet/det.xml", R"(<network>
      <layer type="Input" name="image" dst="image"><input><shape dim="1 1 2 2"/></input></layer>
      <layer type="Const" name="loc" dst="loc"><weight offset="0" dim="1 12"/></layer>
      <layer type="Const" name="conf" dst="conf"><weight offset="48" dim="1 9"/></layer>
      <layer type="Const" name="priors" dst="priors"><weight offset="84" dim="1 2 12"/></layer>
      <layer type="DetectionOutput" name="det" src="loc conf priors" dst="det">
        <detectionOutput numClasses="3" keepTopK="5" confidenceThreshold="0.5"/>
      </layer>
      <output name="det"/>
    </network>)");
  // Twelve zero box offsets, four for each of three priors, leave the decoded boxes equal to the
  // priors. The weights are joined in the order of the byte offsets in the model text: 12 floats
  // end at 48, 9 more at 84.
  std::vector<float> weights(12, 0.0f);
  // One row of three class scores per prior. Above the threshold of 0.5 are class 1 for the first
  // prior (0.9) and class 2 for the third (0.7); the second prior peaks at class 0, the
  // background, and must give no detection.
  const float conf[9] = {0.1f, 0.9f, 0.0f, 0.9f, 0.05f, 0.05f, 0.2f, 0.1f, 0.7f};
  weights.insert(weights.end(), conf, conf + 9);
  // The first twelve values are three boxes as left, top, right, bottom; the second twelve are the
  // variances that scale the offsets.
  const float priors[24] = {0.1f, 0.1f, 0.2f, 0.2f, 0.5f, 0.5f, 0.6f, 0.6f, 0.7f, 0.7f, 0.9f, 0.9f,
                            0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f};
  weights.insert(weights.end(), priors, priors + 24);
  dir.writeEnciphered("synet/det.bin", std::string(reinterpret_cast<const char*>(weights.data()), weights.size() * 4));

  SynetBackend synet(support::params(dir.str(), "det", {"det"}, {1}, NNPreferredBackend::SYNET));
  ASSERT_TRUE(synet.loaded);
  std::vector<cv::Mat> outputs;
  synet.forward(support::randomBlob({1, 1, 2, 2}), outputs);
  ASSERT_EQ(outputs.size(), 1u);
  // A detection takes 7 values: image, label, score and four box edges. Two of them make 14, while
  // all five rows would make 35.
  ASSERT_EQ(outputs[0].total(), 14u);  // two detections of the five rows
  EXPECT_FLOAT_EQ(outputs[0].at<float>(1), 1.0f);
  EXPECT_FLOAT_EQ(outputs[0].at<float>(2), 0.9f);
  EXPECT_FLOAT_EQ(outputs[0].at<float>(7 + 1), 2.0f);
  EXPECT_FLOAT_EQ(outputs[0].at<float>(7 + 2), 0.7f);
  // Value 5 of the second detection is its right edge, 0.9 as in the third prior.
  EXPECT_NEAR(outputs[0].at<float>(7 + 5), 0.9f, 1e-6);
}

TEST(Backend, DeviceOperationsAreRefusedOffTensorrt) {
  NetworksDir dir;
  dir.copy("type");
  const NetParams p = support::params(dir.str(), "type", {"18"}, {1}, NNPreferredBackend::SYNET);
  SynetBackend synet(p);
  DnnBackend dnn(p);
  support::LogRecorder log;
  std::vector<cv::Mat> outputs;
  const std::vector<std::int32_t> dims = {1, 1, 32, 128};
  // Turns a call into its error text, so each refusal can be compared in one line. A call that
  // returns normally yields a text that matches no expected message.
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { synet.forwardDevice(dims, outputs); }),
            "Backend SYNET does not support method: forwardDevice");
  EXPECT_EQ(message([&] { dnn.forwardDeviceUnsafeOutput(dims, outputs); }),
            "Backend OPENCV does not support method: forwardDeviceUnsafeOutput");
  EXPECT_EQ(message([&] { dnn.getInputData(); }), "Backend OPENCV does not support method: *getInputData");
  // Each of the three refusals must be logged once; the assertion also guards the index below.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0],
            std::make_pair(LogLevel::Error, std::string("Backend SYNET does not support method: forwardDevice")));
}
