/*
 * Loads the same network into Synet and OpenCV's DNN module, feeds both one random blob and
 * compares the outputs, with OpenCV as the reference. The comparing tests call load first, then
 * optionally reshape the Synet side, then call expectSameOutputs. Blobs are passed in NCHW order,
 * and two helpers reorder values for networks that store channels last. The other tests write
 * their models as text and check refusals and detection results.
 */
#include "Synet/Network.h"

#include "kit/test_networks.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <fstream>
#include <iterator>

namespace {
// Binary mode keeps the bytes as stored. A file that does not open is recorded as a failure and
// read as empty, since a fatal ASSERT can only stand in a void function.
std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One network in both engines. Tests reshape only the Synet side; the OpenCV side gets its size
// from the blob it is given.
struct Loaded {
  Synet::Network<float> synet;
  cv::dnn::Net dnn;
};

// ASSERT_TRUE needs a void function, so the networks come back through net.
void load(const std::string& name, Loaded& net) {
  const std::string dir = kit::plainNetworksDir();
  std::string model = readAll(dir + "/synet/" + name + ".xml");
  model.push_back('\0');  // the library hands the text over zero-terminated
  std::string weights = readAll(dir + "/synet/" + name + ".bin");
  ASSERT_TRUE(net.synet.Load(model.data(), model.size(), weights.data(), weights.size())) << name;
  // The ONNX file must describe the same network under the same output names, as results are later
  // matched by name.
  net.dnn = cv::dnn::readNetFromONNX(dir + "/onnx/" + name + ".onnx");
}

// Values of a tensor in channel-first order.
std::vector<float> nchwValues(const Synet::Tensor<float>& tensor) {
  const float* data = tensor.CpuData();
  // This plain copy is already the answer for NCHW data and for tensors without four dimensions;
  // only NHWC data is rewritten below.
  std::vector<float> values(data, data + tensor.Size());
  if (tensor.Count() == 4 && tensor.Format() == Synet::TensorFormatNhwc) {
    // The shape here is N, H, W, C, so s[3] counts channels. The loops run in NCHW order while the
    // index follows storage: in shape 1, 16, 20, 3 the value at c = 2, h = 1, w = 4 is read from
    // (1 * 20 + 4) * 3 + 2 = 74 and written to 2 * 320 + 24 = 664.
    const Synet::Shape& s = tensor.Shape();
    size_t k = 0;
    for (size_t n = 0; n < s[0]; ++n)
      for (size_t c = 0; c < s[3]; ++c)
        for (size_t h = 0; h < s[1]; ++h)
          for (size_t w = 0; w < s[2]; ++w) values[k++] = data[((n * s[1] + h) * s[2] + w) * s[3] + c];
  }
  return values;
}

// The reverse of nchwValues: reads the blob in NCHW order and scatters it into the layout of the
// network's first input. The element counts must agree, so a reshape has to come before this call.
void setInput(Synet::Network<float>& net, const cv::Mat& blob) {
  Synet::Tensor<float>& input = *net.Src()[0];
  ASSERT_EQ(input.Size(), blob.total());
  // Walking one pointer through all elements needs a continuous matrix, which a newly allocated
  // cv::Mat is.
  const float* src = blob.ptr<float>();
  if (input.Count() == 4 && input.Format() == Synet::TensorFormatNhwc) {
    const Synet::Shape& s = input.Shape();
    for (size_t n = 0; n < s[0]; ++n)
      for (size_t c = 0; c < s[3]; ++c)
        for (size_t h = 0; h < s[1]; ++h)
          for (size_t w = 0; w < s[2]; ++w) input.CpuData()[((n * s[1] + h) * s[2] + w) * s[3] + c] = *src++;
  } else
    std::copy(src, src + blob.total(), input.CpuData());
}

// Runs both engines on a random blob of the given NCHW shape and compares every output.
void expectSameOutputs(Loaded& net, const std::vector<int>& shape, const std::string& what) {
  cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32F);
  cv::randu(blob, 0.0f, 1.0f);
  setInput(net.synet, blob);
  net.synet.Forward();

  net.dnn.setInput(blob);
  // OpenCV is asked for the outputs by name in Synet's order, so expected[i] and Dst()[i] are the
  // same tensor.
  std::vector<cv::String> names;
  for (const auto* tensor : net.synet.Dst()) names.push_back(tensor->Name());
  std::vector<cv::Mat> expected;
  net.dnn.forward(expected, names);

  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<float> actual = nchwValues(*net.synet.Dst()[i]);
    // A one-row view lets an output with any number of dimensions be read by a flat index.
    cv::Mat reference = expected[i].reshape(1, 1);
    // Equal sizes must be certain before the loop, which indexes both sides by the same k.
    ASSERT_EQ(actual.size(), reference.total()) << what << " " << names[i];
    double worst = 0;
    for (size_t k = 0; k < actual.size(); ++k)
      worst = std::max(worst, std::abs(double(actual[k]) - reference.at<float>(0, static_cast<int>(k))));
    // The largest difference is judged, not an average, so a single wrong value is enough to fail.
    EXPECT_LT(worst, 1e-4) << what << " " << names[i];
  }
}
}  // namespace

TEST(SynetNetwork, KitNetworksGiveOpenCvOutputs) {
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"four_points", {1, 1, 64, 192}},   {"type", {1, 1, 32, 128}},
      {"ru_1line", {1, 1, 32, 128}},      {"ru_2line", {1, 1, 60, 120}},
      {"car_detector", {1, 3, 512, 512}}, {"headlights", {1, 3, 224, 224}},
      {"color_points", {1, 3, 112, 112}}, {"brand_model_crop", {1, 1, 192, 192}},
      {"kit_conv", {1, 3, 16, 20}},       {"plate_detector", {1, 1, 480, 640}},
  };
  for (const auto& c : cases) {
    Loaded net;
    load(c.first, net);
    // Checks the shape stored in the model itself, before a blob of that shape is made.
    EXPECT_EQ(net.synet.NchwShape(), Synet::Shape(c.second.begin(), c.second.end())) << c.first;
    expectSameOutputs(net, c.second, c.first);
  }
}

TEST(SynetNetwork, ReshapeToBatchAndToAnotherImageSize) {
  Loaded net;
  load("type", net);
  ASSERT_TRUE(net.synet.Reshape({"input.1"}, {{4, 1, 32, 128}}));
  // The first dimension follows the new batch size of 4.
  EXPECT_EQ(net.synet.Dst()[0]->Shape(), Synet::Shape({4, 88}));
  expectSameOutputs(net, {4, 1, 32, 128}, "type x4");

  Loaded detector;
  load("plate_detector", detector);
  ASSERT_TRUE(detector.synet.Reshape({"input"}, {{1, 1, 65, 65}}));
  EXPECT_EQ(detector.synet.Dst()[0]->Shape(), Synet::Shape({1, 323, 2}));
  expectSameOutputs(detector, {1, 1, 65, 65}, "plate_detector 65x65");
  // Reshapes the already reshaped network again, without a reload, so nothing sized for 65x65 may
  // remain in use.
  ASSERT_TRUE(detector.synet.Reshape({"input"}, {{1, 1, 121, 203}}));
  // The shape lists height before width, 121 then 203, while the label gives width first.
  expectSameOutputs(detector, {1, 1, 121, 203}, "plate_detector 203x121");
}

// Each refusal asks for batch 2. The shape must still show batch 1 afterwards, and a full run must
// still match OpenCV, so a reshape that failed halfway would be noticed.
TEST(SynetNetwork, RefusedReshapeKeepsTheNetworkUsable) {
  Loaded net;
  load("type", net);
  EXPECT_FALSE(net.synet.Reshape({"nope"}, {{2, 1, 32, 128}}));
  EXPECT_FALSE(net.synet.Reshape({"input.1"}, {{2, 3, 32, 128}}));  // weights want one channel
  // Input name and shape are acceptable here, so the refusal comes from the output name alone.
  EXPECT_FALSE(net.synet.Reshape({"input.1"}, {{2, 1, 32, 128}}, {"not_an_output"}));
  EXPECT_EQ(net.synet.NchwShape(), Synet::Shape({1, 1, 32, 128}));
  expectSameOutputs(net, {1, 1, 32, 128}, "type after refusals");
}

TEST(SynetNetwork, ChannelsLastNetworkStoresNhwcAndComputesTheSame) {
  Loaded net;
  load("kit_conv_nhwc", net);
  EXPECT_EQ(net.synet.Format(), Synet::TensorFormatNhwc);
  // Shape() gives dimensions in storage order and NchwShape() the same ones in NCHW order: 1, 16,
  // 20, 3 against 1, 3, 16, 20.
  EXPECT_EQ(net.synet.Src()[0]->Shape(), Synet::Shape({1, 16, 20, 3}));
  EXPECT_EQ(net.synet.NchwShape(), Synet::Shape({1, 3, 16, 20}));
  EXPECT_EQ(net.synet.Dst()[0]->Shape(), Synet::Shape({1, 8, 10, 4}));
  EXPECT_EQ(net.synet.Dst()[0]->Format(), Synet::TensorFormatNhwc);
  ASSERT_EQ(net.synet.Layers()[0]->Param().type(), Synet::LayerTypeInput);
  EXPECT_EQ(net.synet.Layers()[0]->Param().input().shape()[0].format(), Synet::TensorFormatNhwc);
  // Reshape takes the dimensions in the network's own layout, while expectSameOutputs takes them
  // as NCHW; both calls describe the same batch of two.
  ASSERT_TRUE(net.synet.Reshape({"data"}, {{2, 16, 20, 3}}));
  expectSameOutputs(net, {2, 3, 16, 20}, "kit_conv_nhwc x2");
}

TEST(SynetNetwork, RefusesBrokenModels) {
  // 64 bytes hold 16 floats. Two floats at offset 60 would need bytes 60 to 67, past the end,
  // while the 1 3 1 1 weight fits the buffer but not the one-channel input.
  const std::string weights(64, '\0');
  // The large sizes each aim at one check. 4294967296 * 4294967296 * 16 is 2^68, which wraps to 0
  // in 64-bit arithmetic and would then seem to fit the buffer; 65536 * 65536 is 2^32 elements,
  // above the limit of 2^28.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not xml", "<network"},
      {"no layers", "<network/>"},
      {"unknown layer type", R"(<network><layer type="Magic" name="m" dst="x"/></network>)"},
      {"unknown element",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input><bogus/></layer></network>)"},
      {"reads an unknown tensor",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Relu" name="r" src="y" dst="z"/></network>)"},
      {"weights outside the buffer",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Convolution" name="c" src="x" dst="y"><convolution biasTerm="0"/><weight offset="60" dim="1 1 1 1 2"/></layer></network>)"},
      {"weights that do not fit",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Convolution" name="c" src="x" dst="y"><convolution biasTerm="0"/><weight offset="0" dim="1 3 1 1"/></layer></network>)"},
      {"unknown output", R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Relu" name="r" src="x" dst="y"/><output name="q"/></network>)"},
      // Sizes are checked before anything is allocated: these are refused at once.
      {"weights far larger than the buffer",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Const" name="c" dst="y"><weight offset="0" dim="1000000000 2"/></layer></network>)"},
      {"weight shape that overflows",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Const" name="c" dst="y"><weight offset="0" dim="4294967296 4294967296 16"/></layer></network>)"},
      {"convolution without outputs whose padding asks for a vast work buffer",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>
            <layer type="Convolution" name="c" src="x" dst="y"><convolution biasTerm="0" kernel="1 1"
              pad="1000000 1000000 1000000 1000000"/><weight offset="0" dim="0 1 1 1"/></layer></network>)"},
      {"input of more than 2^28 elements",
       R"(<network><layer type="Input" name="i" dst="x"><input><shape dim="1 1 65536 65536"/></input></layer>
            <layer type="Relu" name="r" src="x" dst="y"/></network>)"},
  };
  for (const auto& c : cases) {
    Synet::Network<float> net;
    EXPECT_FALSE(net.Load(c.second.data(), c.second.size(), weights.data(), weights.size())) << c.first;
    // A failed load must leave the network empty, not partly built.
    EXPECT_TRUE(net.Empty()) << c.first;
  }
}

TEST(SynetNetwork, DetectionOutputKeepsTheBestBoxesAndPadsWithMinusOne) {
  // Three priors, three classes (0 background); class 1 on priors 0 and 1 (which overlap), class 2 on prior 2.
  const std::string model = R"(<network>
      <layer type="Input" name="in" dst="loc conf"><input><shape dim="1 12"/><shape dim="1 9"/></input></layer>
      <layer type="Const" name="priors" dst="priors"><weight offset="0" dim="1 2 12"/></layer>
      <layer type="DetectionOutput" name="det" src="loc conf priors" dst="out">
        <detectionOutput numClasses="3" nmsThreshold="0.5" keepTopK="4" confidenceThreshold="0.3"/>
      </layer></network>)";
  // The first 12 values are three boxes given by two corners, the next 12 are four variances for
  // each box. Boxes 0 and 1 share 0.18 * 0.2 = 0.036 of a union of 0.044, about 0.82, which is
  // above the nmsThreshold of 0.5.
  const std::vector<float> priors = {0.1f, 0.1f, 0.3f, 0.3f, 0.12f, 0.1f, 0.32f, 0.3f, 0.6f, 0.6f, 0.9f, 0.8f,
                                     0.1f, 0.1f, 0.2f, 0.2f, 0.1f,  0.1f, 0.2f,  0.2f, 0.1f, 0.1f, 0.2f, 0.2f};
  // The raw bytes of 24 floats, as the Const layer's 1 2 12 weight at offset 0 expects.
  const std::string weights(reinterpret_cast<const char*>(priors.data()), priors.size() * sizeof(float));
  Synet::Network<float> net;
  ASSERT_TRUE(net.Load(model.data(), model.size(), weights.data(), weights.size()));
  ASSERT_EQ(net.Dst().size(), 1u);
  // keepTopK fixes four rows, however many boxes are found; the seven columns are image, class,
  // score and the two corners.
  EXPECT_EQ(net.Dst()[0]->Shape(), Synet::Shape({1, 1, 4, 7}));
  EXPECT_EQ(net.GetStages().back().layer->Param().type(), Synet::LayerTypeDetectionOutput);

  std::fill(net.Src()[0]->CpuData(), net.Src()[0]->CpuData() + 12, 0.0f);  // boxes are the priors
  // Three scores per prior, background first. Above the threshold of 0.3 are 0.7 and 0.8 for class
  // 1 and 0.9 for class 2; the other non-background scores drop out.
  const float conf[9] = {0.2f, 0.7f, 0.1f, 0.1f, 0.8f, 0.1f, 0.05f, 0.05f, 0.9f};
  std::copy(conf, conf + 9, net.Src()[1]->CpuData());
  net.Forward();

  const float* rows = net.Dst()[0]->CpuData();
  EXPECT_FLOAT_EQ(rows[0], 0.0f);
  EXPECT_FLOAT_EQ(rows[1], 1.0f);
  EXPECT_FLOAT_EQ(rows[2], 0.8f);  // prior 1 wins, prior 0 is suppressed
  EXPECT_NEAR(rows[3], 0.12f, 1e-6);
  EXPECT_NEAR(rows[6], 0.3f, 1e-6);
  // Row 1 starts at index 7. Rows are grouped by class, so class 2 comes second although its 0.9
  // beats the 0.8 of class 1.
  EXPECT_FLOAT_EQ(rows[7 + 1], 2.0f);
  EXPECT_FLOAT_EQ(rows[7 + 2], 0.9f);
  EXPECT_NEAR(rows[7 + 3], 0.6f, 1e-6);
  // Two boxes survive, so rows 2 and 3 are filler, recognised by class -1.
  EXPECT_FLOAT_EQ(rows[14 + 1], -1.0f);
  EXPECT_FLOAT_EQ(rows[21 + 1], -1.0f);
}
