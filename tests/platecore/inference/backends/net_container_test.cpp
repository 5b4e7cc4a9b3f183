/*
 * Loads networks through the container and checks which back end it ends up with, what it logs on
 * the way and what it throws when none can be used. A back end that is unsupported or lacks its
 * files gives way to the next one, down to OpenCV DNN. A file that is there but does not decipher,
 * or differs from its digest, ends the load at once. Each test works in a directory of its own,
 * whose files it removes, damages or lists to steer the load, and most read the outcome from the
 * container's fields and the recorded log.
 */
#include "inference/net_container.h"

#include "support/onnx_test_model.h"
#include "backend_test_support.h"
#include "inference/dnn_backend.h"
#include "inference/network_file.h"
#include "inference/synet_backend.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZorvanNumbers;
using support::LogRecorder;
using support::NetworksDir;

namespace {

// Given to load, this list makes Synet eligible; with an empty list the container passes Synet
// over even when its files are present.
const std::vector<std::int32_t> kMulti = {1, 2, 3, 4, 6};

// Leaves out the unchecked-load warnings, which nearly every load here causes for want of a digest
// list, so that tests can compare the remaining ones exactly.
std::vector<std::string> warnings(const LogRecorder& log) { return support::loadWarnings(log.lines); }

}  // namespace

TEST(NetContainer, FallbackFollowsTheRequestAndWarnsWhenTheKindDiffers) {
  NetworksDir dir;
  dir.copy("type");
  struct Case {
    // A plain integer, so that the table can also hold values such as 7 and -1, which are reported
    // as UNKNOWN and go straight to OpenCV.
    int request;
    std::vector<std::int32_t> batchSizes;
    NNPreferredBackend kind;
    std::string warning;
  };
  const std::string none;
  const std::vector<Case> cases = {
      {0, kMulti, NNPreferredBackend::SYNET,
       "Specified backend <NVIDIA> not supported in this build. Using SYNET backend instead"},
      {1, kMulti, NNPreferredBackend::SYNET,
       "Specified backend <OPENVINO> not supported in this build. Using SYNET backend instead"},
      {2, kMulti, NNPreferredBackend::SYNET, none},
      {4, kMulti, NNPreferredBackend::SYNET,
       "Specified backend <HUAWEI> not supported in this build. Using SYNET backend instead"},
      {3, kMulti, NNPreferredBackend::OPENCV, none},
      {7, kMulti, NNPreferredBackend::OPENCV,
       "Specified backend <UNKNOWN> not supported in this build. Using OPENCV backend instead"},
      {-1, kMulti, NNPreferredBackend::OPENCV,
       "Specified backend <UNKNOWN> not supported in this build. Using OPENCV backend instead"},
      // No Synet batch sizes: never on Synet, although its files are there.
      {0,
       {},
       NNPreferredBackend::OPENCV,
       "Specified backend <NVIDIA> not supported in this build. Using OPENCV backend instead"},
      {2,
       {},
       NNPreferredBackend::OPENCV,
       "Specified backend <SYNET> not supported in this build. Using OPENCV backend instead"},
      {1,
       {},
       NNPreferredBackend::OPENCV,
       "Specified backend <OPENVINO> not supported in this build. Using OPENCV backend instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.request) + ", batch sizes " + std::to_string(c.batchSizes.size()));
    LogRecorder log;
    NetContainer<std::string> net;
    const auto request = static_cast<NNPreferredBackend>(c.request);
    net.load(support::params(dir.str(), "type", {"18"}, c.batchSizes, request), {"a", "b"});
    ASSERT_TRUE(net.backend);
    EXPECT_TRUE(net.backend->loaded);
    EXPECT_EQ(net.backend->kind, c.kind);
    std::vector<std::string> seen = warnings(log);
    if (c.request == 0) {
      // No CUDA device here: the TensorRT attempt says so before the container falls back.
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].rfind("CUDA device 0 is not available for type: ", 0), 0u) << seen[0];
      // With the device warning dropped, the rest of the list compares with the table in the same
      // way as for the other requests.
      seen.erase(seen.begin());
    }
    EXPECT_EQ(seen, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(net.labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(net.params.name, "type");
    // The back end's params keep what was asked for, while kind tells what was built: request 0
    // with batch sizes leaves NVIDIA in the params and SYNET as the kind.
    EXPECT_EQ(net.backend->params.backend, request);
  }
}

TEST(NetContainer, SynetMissingAFileFallsBackToOpenCv) {
  NetworksDir dir;
  dir.copy("type", true, false);
  // Only the model description is put in place, without its weights, so Synet has half of the pair
  // it needs.
  std::filesystem::copy_file(std::string(kit::networksDir()) + "/synet/type.xml", dir.file("synet/type.xml"));
  LogRecorder log;
  NetContainer<std::string> net;
  net.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET), {});
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::OPENCV);
  EXPECT_EQ(warnings(log).size(), 1u);
}

TEST(NetContainer, OpenCvRequestNeverReadsTheSynetFiles) {
  NetworksDir dir;
  dir.copy("type", true, false);
  dir.write("synet/type.xml", "damaged");
  dir.write("synet/type.bin", "damaged");
  LogRecorder log;
  NetContainer<std::string> net;
  // Batch sizes are passed on purpose: Synet would be eligible, so the request alone keeps the
  // damaged files from being read.
  net.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::OPENCV), {});
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::OPENCV);
  // Only the model it read is named (unchecked, as there is no digest list).
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].second, "No digest list " + dir.file(kNetworkDigestList) + "; network file " +
                                     dir.file("onnx/type.onnx") + " is loaded unchecked");
}

TEST(NetContainer, MissingModelFailsWithThePathInTheOnnxFolder) {
  // In all three rounds no back end has a complete set of files. Request 0 finds the Synet
  // description without its weights, while 2 and 3 find both folders empty. The chain therefore
  // ends at OpenCV, and its missing file is the one reported.
  for (int request : {0, 2, 3}) {
    SCOPED_TRACE(request);
    NetworksDir dir;
    dir.copy("type", false, request == 0);  // an NVIDIA request still has nothing in "onnx"
    if (request == 0) std::filesystem::remove(dir.file("synet/type.bin"));
    LogRecorder log;
    NetContainer<std::string> net;
    const std::string expected = "File not found: " + dir.str() + "/onnx/type.onnx";
    try {
      net.load(support::params(dir.str(), "type", {"18"}, kMulti, static_cast<NNPreferredBackend>(request)), {});
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
    ASSERT_FALSE(log.lines.empty());
    // The exception's text is also the last line logged, at error level, after any warnings of the
    // earlier attempts.
    EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, expected));
  }
}

TEST(NetContainer, FileThatDoesNotDecipherStopsTheChainWhereItIsReadAndIsNamed) {
  struct Case {
    std::string file;
    std::string bytes;
    NNPreferredBackend request;
    std::string cause;
  };
  const std::vector<Case> cases = {
      // A damaged Synet model, although the "onnx" file would load.
      {"synet/type.xml", std::string(40, 'x'), NNPreferredBackend::SYNET, "StreamTransformationFilter"},
      {"onnx/type.onnx", std::string(48, 'x'), NNPreferredBackend::OPENCV, "StreamTransformationFilter"},
      // Too short to hold the vector.
      {"onnx/type.onnx", "short", NNPreferredBackend::OPENCV, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " of " + std::to_string(c.bytes.size()) + " bytes");
    NetworksDir dir;
    dir.copy("type");
    dir.write(c.file, c.bytes);
    LogRecorder log;
    NetContainer<std::string> net;
    try {
      net.load(support::params(dir.str(), "type", {"18"}, kMulti, c.request), {});
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind("Cannot decipher " + dir.file(c.file) + ": ", 0), 0u) << text;
      // For the case with an empty cause this holds for any text, since find returns 0 for an
      // empty string; only the prefix is tested there.
      EXPECT_NE(text.find(c.cause), std::string::npos) << text;
      EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, text));
    }
    // No fallback warning may appear: the first case would have a good "onnx" file to fall back
    // to, and must still fail.
    EXPECT_TRUE(warnings(log).empty());
  }
}

TEST(NetContainer, DigestListRefusesADamagedNetworkByNameAndIsOptional) {
  NetworksDir dir;
  dir.copy("type");
  // Each call uses a new container, so no back end of an earlier load is left to hide a failure;
  // the returned kind tells whether a fallback took place.
  const auto load = [&dir](NNPreferredBackend request) {
    NetContainer<std::string> net;
    net.load(support::params(dir.str(), "type", {"18"}, kMulti, request), {});
    return net.backend->kind;
  };
  // Without a list, and with a list that names every file rightly, both back ends load.
  EXPECT_EQ(load(NNPreferredBackend::SYNET), NNPreferredBackend::SYNET);
  // The digests are taken from the files as they are now. One line ends in CRLF and the others in
  // LF, so the list's reader has to accept both.
  dir.write(kNetworkDigestList, dir.digestLine("onnx/type.onnx") + dir.digestLine("synet/type.xml", "\r\n") +
                                    dir.digestLine("synet/type.bin"));
  EXPECT_EQ(load(NNPreferredBackend::SYNET), NNPreferredBackend::SYNET);
  EXPECT_EQ(load(NNPreferredBackend::OPENCV), NNPreferredBackend::OPENCV);

  // One flipped byte in the weights: refused by name, no fallback to OpenCV.
  std::string weights = dir.read("synet/type.bin");
  weights[weights.size() / 2] = static_cast<char>(weights[weights.size() / 2] ^ 0x10);
  // Written after the list, which still holds the digest of the intact weights. The size is
  // unchanged, so a check of the length alone would not notice.
  dir.write("synet/type.bin", weights);
  LogRecorder log;
  try {
    load(NNPreferredBackend::SYNET);
    FAIL() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Network file " + dir.file("synet/type.bin") +
                                             " is damaged: its digest differs from " + dir.file(kNetworkDigestList));
  }
  EXPECT_TRUE(warnings(log).empty());

  // A list that is not one is refused by name too.
  dir.write(kNetworkDigestList, "not a digest\n");
  // The OpenCV request reads "onnx/type.onnx", which was never altered, so the exception can only
  // come from the list itself.
  EXPECT_THROW(load(NNPreferredBackend::OPENCV), std::runtime_error);
}

// A file the digest list cannot vouch for is loaded, with a warning that names it at every load.
TEST(NetContainer, FilesLoadedUncheckedAreWarnedAboutByName) {
  NetworksDir dir;
  // Without the "onnx" file OpenCV has nothing to load, so a load that succeeds here must have
  // used the Synet pair.
  dir.copy("type", false, true);
  const std::string list = dir.file(kNetworkDigestList);
  const std::string xml = dir.file("synet/type.xml");
  const std::string bin = dir.file("synet/type.bin");
  // Loads the network once in a new container and returns its unchecked-load warnings in the order
  // logged. A warning of another sort, such as one about a fallback, fails the test here.
  const auto unchecked = [&dir]() {
    LogRecorder log;
    NetContainer<std::string> net;
    net.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET), {});
    EXPECT_EQ(net.backend->kind, NNPreferredBackend::SYNET);
    EXPECT_TRUE(warnings(log).empty());
    std::vector<std::string> result;
    for (const auto& line : log.lines) {
      if (support::isUncheckedLoadWarning(line.second)) {
        EXPECT_EQ(line.first, LogLevel::Warning);
        result.push_back(line.second);
      }
    }
    return result;
  };
  const struct {
    const char* what;
    std::string listText;  // none when empty
    std::vector<std::string> warned;
  } cases[] = {
      {"no list",
       "",
       {"No digest list " + list + "; network file " + xml + " is loaded unchecked",
        "No digest list " + list + "; network file " + bin + " is loaded unchecked"}},
      {"a list without the weights",
       dir.digestLine("synet/type.xml"),
       {"Network file " + bin + " has no digest in " + list + "; it is loaded unchecked"}},
      {"a list that names both", dir.digestLine("synet/type.xml") + dir.digestLine("synet/type.bin"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the list of the case before. Removing a file that does not exist is no error, so the
    // first round passes here as well.
    std::filesystem::remove(list);
    if (!c.listText.empty()) dir.write(kNetworkDigestList, c.listText);
    // The order counts: the description is reported before the weights, as the first case lists
    // them.
    EXPECT_EQ(unchecked(), c.warned);
    EXPECT_EQ(unchecked(), c.warned);  // loaded again, the files are shared, and still said
  }
}

TEST(NetContainer, LoadingAgainReplacesEverythingAndAFailureKeepsTheLastBuiltBackend) {
  NetworksDir dir;
  dir.copy("type");
  dir.copy("four_points", false, true);
  NetContainer<std::string> net;
  net.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET), {"x"});
  // A weak pointer watches the first back end without keeping it alive, so its expiry below shows
  // that the container let go of it on the second load.
  std::weak_ptr<Backend> first = net.backend;
  net.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::OPENCV), {"y"});
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(net.backend->kind, NNPreferredBackend::OPENCV);
  EXPECT_EQ(net.labels, std::vector<std::string>{"y"});

  // "four_points" has Synet files but no batch sizes and no "onnx" file: the unloaded Synet
  // back end stays after OpenCV DNN throws.
  EXPECT_THROW(net.load(support::params(dir.str(), "four_points", {"56"}, {}, NNPreferredBackend::SYNET), {"z"}),
               std::runtime_error);
  // The failed load has already replaced the parameters and labels. After an exception the
  // container describes the new network but has no usable back end, so a caller that catches it
  // must not rely on the earlier network still being there.
  EXPECT_EQ(net.params.name, "four_points");
  EXPECT_EQ(net.labels, std::vector<std::string>{"z"});
  ASSERT_TRUE(net.backend);
  EXPECT_FALSE(net.backend->loaded);
  // The type is checked by a cast, as the object left behind is a Synet back end that never
  // loaded.
  EXPECT_NE(std::dynamic_pointer_cast<SynetBackend>(net.backend), nullptr);
}

TEST(NetContainer, SameNetworkGivesTheSameOutputsOnSynetAndOpenCv) {
  NetworksDir dir;
  dir.copy("type");
  NetContainer<std::string> synet, dnn;
  synet.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::SYNET), {});
  dnn.load(support::params(dir.str(), "type", {"18"}, kMulti, NNPreferredBackend::OPENCV), {});
  // Without this check a fallback would go unnoticed, and the test would compare OpenCV with
  // itself.
  ASSERT_EQ(synet.backend->kind, NNPreferredBackend::SYNET);
  const cv::Mat blob = support::randomBlob({3, 1, 32, 128});
  std::vector<cv::Mat> a, b;
  synet.forward(blob, a);
  dnn.forward(blob, b);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // A small tolerance instead of equality, because two libraries may round the same arithmetic
  // differently.
  EXPECT_LT(support::maxDifference(a[0], b[0]), 1e-4);
}

TEST(NetContainer, AZeroInputDimensionIsPassedOverByTensorRtAndRefusedByNameAtTheEnd) {
  NetworksDir dir;
  dir.writeEnciphered("onnx/relu.onnx", support::onnxReluModel({1, 0, 4, 4}));
  const std::string refusal =
      "ONNX network " + dir.file("onnx/relu.onnx") + " cannot be loaded: input x has the dimension 0";
  LogRecorder log;
  NetContainer<std::string> net;
  try {
    net.load(support::params(dir.str(), "relu", {"y"}, {}, NNPreferredBackend::NVIDIA), {});
    FAIL() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), refusal);
  }
  // The same text is logged twice: as a warning when the TensorRT attempt gives up, and as the
  // closing error when OpenCV refuses the model. No message about a replacement back end appears,
  // since none was loaded.
  EXPECT_EQ(warnings(log), std::vector<std::string>{refusal});
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), std::make_pair(LogLevel::Error, refusal));
}
