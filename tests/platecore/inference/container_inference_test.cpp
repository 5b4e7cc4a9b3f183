/*
 * Follows images through a network container to decoded answers: crops become one float blob, the
 * network runs, and its flat output turns into class scores or corner points. The decoding tests
 * feed hand-made matrices and need no network. The fixture tests load the test networks and run
 * once for OpenCV and once for Synet. The last tests compare the decoded answers of both back ends
 * and check that a failed call leaves the container's forward lock free.
 */
#include "inference/container_inference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "inference/network_table.h"
#include "kit/test_networks.h"

using namespace ZorvanNumbers;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// The true argument copies the values. Callers pass temporaries, and without the copy the matrix
// would point into a vector that is already destroyed.
cv::Mat row(const std::vector<float>& values) { return cv::Mat(values, true).reshape(1, 1); }

// Drops the scores, so the order of classes can be compared exactly without touching floats.
std::vector<int> indices(const std::vector<ClassScore>& scores) {
  std::vector<int> out;
  out.reserve(scores.size());
  for (const auto& s : scores) out.push_back(s.first);
  return out;
}

void expectPoint(const cv::Point2f& p, float x, float y) {
  EXPECT_FLOAT_EQ(p.x, x);
  EXPECT_FLOAT_EQ(p.y, y);
}

}  // namespace

// ---- Decoding ----

TEST(ContainerDecoding, ClassScoresPerImageInClassOrderOrByFallingScore) {
  // Three images, five classes; laid out as the back ends return them (a row, a column, images x values).
  const std::vector<float> v = {0.1f, 0.5f, 0.2f, 0.9f, 0.0f,  //
                                0.3f, 0.3f, 0.8f, 0.1f, 0.2f,  //
                                0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The same 15 values come as 1 x 15, 15 x 1 and 3 x 5. The image count passed to the decoder,
  // not the matrix shape, must decide where one image ends.
  for (const cv::Mat& output : std::vector<cv::Mat>{row(v), cv::Mat(row(v).t()), row(v).reshape(1, 3)}) {
    const auto plain = decodeClassScores(output, 3, false);
    ASSERT_EQ(plain.size(), 3u);
    for (const auto& scores : plain) EXPECT_THAT(indices(scores), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(plain[1][2], Pair(2, 0.8f));

    const auto sorted = decodeClassScores(output, 3, true);
    // The first image has 0.9 at class 3, then 0.5 at class 1, 0.2 at class 2, 0.1 at class 0 and
    // 0.0 at class 4.
    EXPECT_THAT(indices(sorted[0]), ElementsAre(3, 1, 2, 0, 4));
    EXPECT_EQ(sorted[1].front(), ClassScore(2, 0.8f));
    EXPECT_EQ(sorted[2].front(), ClassScore(4, 1.0f));
    // The second image scores 0.3 for both class 0 and class 1; this check accepts either order of
    // such a tie.
    for (const auto& scores : sorted)
      EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end(),
                                 [](const ClassScore& a, const ClassScore& b) { return a.second > b.second; }));
  }
}

TEST(ContainerDecoding, NormalizedScoresFromOneValue) {
  // The single value is the score of class 1, and class 0 gets the rest, 1 - 0.8 = 0.2. Sorting
  // puts class 1 first; unsorted, class 0 leads.
  EXPECT_THAT(decodeNormalizedScores(row({0.8f}), 1, true)[0],
              ElementsAre(Pair(1, 0.8f), Pair(0, testing::FloatEq(0.2f))));
  EXPECT_THAT(decodeNormalizedScores(row({0.8f}), 1, false)[0],
              ElementsAre(Pair(0, testing::FloatEq(0.2f)), Pair(1, 0.8f)));
  // Two values for two images are one value each, so the second image's class 1 gets 0.1.
  const auto two = decodeNormalizedScores(row({0.8f, 0.1f}), 2, false);
  EXPECT_FLOAT_EQ(two[1][1].second, 0.1f);
}

TEST(ContainerDecoding, CornersScaleByEachImagesOwnSize) {
  // Four x, y pairs given as fractions of the image's width and height.
  const std::vector<float> one = {0.25f, 0.5f, 0.75f, 0.5f, 0.75f, 1.0f, 0.25f, 1.0f};
  std::vector<float> both = one;
  both.insert(both.end(), one.begin(), one.end());
  const auto corners = decodeFourPoints(row(both), {cv::Size(100, 40), cv::Size(200, 80)});
  ASSERT_EQ(corners.size(), 2u);
  ASSERT_EQ(corners[0].size(), 4u);
  // 0.25 of width 100 is 25 and 0.5 of height 40 is 20.
  expectPoint(corners[0][0], 25, 20);
  expectPoint(corners[0][2], 75, 40);
  for (std::size_t k = 0; k < 4; ++k) {
    // Both images carry the same fractions, and the second is twice as large, so its points must
    // double. Scaling everything by the first image's size would give a factor of 1.
    EXPECT_FLOAT_EQ(corners[1][k].x, 2 * corners[0][k].x);
    EXPECT_FLOAT_EQ(corners[1][k].y, 2 * corners[0][k].y);
  }
  expectPoint(decodeFourPoints(row(one), {cv::Size(192, 64)})[0][0], 48, 32);
}

TEST(ContainerDecoding, TooFewValuesAreAnError) {
  // Four corners need 8 values per image: 7 are too few for one image, and 8 are too few for two.
  EXPECT_THROW(decodeFourPoints(row({0, 1, 2, 3, 4, 5, 6}), {cv::Size(10, 10)}), std::runtime_error);
  EXPECT_THROW(decodeFourPoints(row(std::vector<float>(8, 0.5f)), {cv::Size(1, 1), cv::Size(1, 1)}),
               std::runtime_error);
  // Two values cannot give each of three images even one score.
  EXPECT_THROW(decodeClassScores(row({1, 2}), 3, false), std::runtime_error);
  EXPECT_THROW(decodeNormalizedScores(cv::Mat(), 1, false), std::runtime_error);
  EXPECT_THROW(firstOutput({}), std::runtime_error);
}

TEST(ContainerDecoding, BlobIsResizedScaledNchw) {
  const std::vector<cv::Mat> images = {cv::Mat(40, 100, CV_8UC1, cv::Scalar(255)),
                                       cv::Mat(80, 200, CV_8UC1, cv::Scalar(51))};
  const cv::Mat blob = makeImagesBlob(images, 192, 64, 1.0 / 255);
  ASSERT_EQ(blob.dims, 4);
  EXPECT_EQ(blob.size[0], 2);
  EXPECT_EQ(blob.size[1], 1);
  EXPECT_EQ(blob.size[2], 64);
  EXPECT_EQ(blob.size[3], 192);
  // ptr(i) is the start of image i in the blob. The factor 1 / 255 maps 255 to 1.0 and 51 to 0.2,
  // so this checks the scaling and the image order together.
  EXPECT_FLOAT_EQ(blob.ptr<float>(0)[0], 1.0f);
  EXPECT_FLOAT_EQ(blob.ptr<float>(1)[0], 0.2f);
  // An empty list is refused and does not come back as an empty blob.
  EXPECT_THROW(makeImagesBlob({}, 192, 64, 1.0), cv::Exception);
}

// ---- On the test networks ----

namespace {

// Runs each TEST_P body below once per back end. The parameter goes into the settings before
// loading, so the same network and the same expectations apply to both.
class ContainerInferenceTest : public ::testing::TestWithParam<NNPreferredBackend> {
 protected:
  template <class T>
  void load(NetContainer<T>& net, const std::string& name) {
    NetworkListSettings settings;
    settings.networksDir = kit::networksDir();
    settings.backend = GetParam();
    net.load(networkParams(name, settings), {});
    // A back end object can exist with loaded still false, so the pointer alone proves nothing.
    // The kind check below confirms that the back end asked for is the one in use.
    ASSERT_TRUE(net.backend && net.backend->loaded);
    ASSERT_EQ(net.backend->kind, GetParam());
  }

  static std::vector<cv::Mat> crops() {
    // The fixed seed gives the same pixels on every call, so both back ends see identical crops.
    // One crop has the 128 x 32 input size of the type network; the other two have to be resized.
    cv::RNG rng(7);
    std::vector<cv::Mat> images;
    for (const cv::Size size : {cv::Size(128, 32), cv::Size(150, 40), cv::Size(90, 30)}) {
      cv::Mat image(size, CV_8UC1);
      rng.fill(image, cv::RNG::UNIFORM, 0, 256);
      images.push_back(image);
    }
    return images;
  }
};

INSTANTIATE_TEST_SUITE_P(CpuBackends, ContainerInferenceTest,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) { return info.param == NNPreferredBackend::SYNET ? "Synet" : "OpenCv"; });

}  // namespace

TEST_P(ContainerInferenceTest, ClassifyGivesEveryClassOfEachImage) {
  NetContainer<std::string> type;
  load(type, "type");
  const auto images = crops();
  const auto plain = classify(type, images, false, 1.0f / 255);
  ASSERT_EQ(plain.size(), 3u);
  // The network has 88 classes, and unsorted scores must list each of them once, in class order.
  std::vector<int> expected(88);
  for (int i = 0; i < 88; ++i) expected[i] = i;
  for (const auto& scores : plain) {
    EXPECT_EQ(indices(scores), expected);
    float sum = 0;
    for (const auto& s : scores) sum += s.second;
    EXPECT_NEAR(sum, 1.0f, 1e-3);  // the type network ends in a softmax
  }
  // Guards against one image's scores being handed to all images, which the checks above would not
  // notice.
  EXPECT_NE(plain[0], plain[1]);

  // Each image alone gives its row of the batch, and sorting only reorders it.
  const auto alone = classify(type, {images[2]}, false, 1.0f / 255);
  for (int j = 0; j < 88; ++j) EXPECT_NEAR(alone[0][j].second, plain[2][j].second, 1e-5);
  const auto sorted = classify(type, images, true, 1.0f / 255);
  for (std::size_t i = 0; i < 3; ++i) {
    // Unsorted scores stand in class order, so the class number of the best sorted entry can index
    // them directly.
    EXPECT_NEAR(sorted[i].front().second, plain[i][sorted[i].front().first].second, 1e-5);
    EXPECT_TRUE(std::is_sorted(sorted[i].begin(), sorted[i].end(),
                               [](const ClassScore& a, const ClassScore& b) { return a.second > b.second; }));
  }
}

TEST_P(ContainerInferenceTest, ForwardImagesScalesCornersToEachCrop) {
  NetContainer<std::string> corners;
  load(corners, "four_points");
  // Uniform crops give the same blob at any size, hence the same network answer.
  const std::vector<cv::Mat> images = {cv::Mat(40, 100, CV_8UC1, cv::Scalar(90)),
                                       cv::Mat(80, 200, CV_8UC1, cv::Scalar(90))};
  const auto points = forwardImages(corners, images);
  ASSERT_EQ(points.size(), 2u);
  for (std::size_t k = 0; k < 4; ++k) {
    // The second crop is twice as wide and twice as high, so equal fractions give doubled pixel
    // positions.
    EXPECT_NEAR(points[1][k].x, 2 * points[0][k].x, 1e-3);
    EXPECT_NEAR(points[1][k].y, 2 * points[0][k].y, 1e-3);
    EXPECT_GT(points[0][k].x, 0);  // the network ends in a sigmoid
    // A fraction below 1 times the crop width of 100 stays below 100.
    EXPECT_LT(points[0][k].x, 100);
  }
  const auto single = predictFourPoints(corners, images[1]);
  ASSERT_EQ(single.size(), 4u);
  // The call for one image must agree with that image's place in a batch.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(single[k].x, points[1][k].x, 1e-3);
}

TEST(ContainerInference, BackendsAgreeOnDecodedAnswers) {
  NetworkListSettings settings;
  settings.networksDir = kit::networksDir();
  NetContainer<std::string> dnn, synet;
  settings.backend = NNPreferredBackend::OPENCV;
  dnn.load(networkParams("four_points", settings), {});
  // Only the back end changes between the two loads, so any difference in the answers comes from
  // there.
  settings.backend = NNPreferredBackend::SYNET;
  synet.load(networkParams("four_points", settings), {});
  cv::RNG rng(3);
  std::vector<cv::Mat> images;
  for (int i = 0; i < 3; ++i) {
    cv::Mat image(40 + 10 * i, 120 + 20 * i, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    images.push_back(image);
  }
  const auto a = forwardImages(dnn, images);
  const auto b = forwardImages(synet, images);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      // The tolerance is in pixels of the crop, because the corners are already scaled: on the
      // widest crop, 160 pixels, 0.01 is a difference of about 0.00006 in the network's own
      // output.
      EXPECT_NEAR(a[i][k].x, b[i][k].x, 1e-2);
      EXPECT_NEAR(a[i][k].y, b[i][k].y, 1e-2);
    }
}

TEST(ContainerInference, ErrorsPassToTheCallerAndReleaseTheForwardLock) {
  NetworkListSettings settings;
  settings.networksDir = kit::networksDir();
  settings.backend = NNPreferredBackend::OPENCV;
  NetContainer<std::string> type;
  type.load(networkParams("type", settings), {});
  // The empty image list already fails while the blob is made.
  EXPECT_THROW(classify(type, {}, false, 1.0f), cv::Exception);
  // Three channels for a one-channel network: the back end refuses the blob.
  EXPECT_ANY_THROW(classify(type, {cv::Mat(32, 128, CV_8UC3, cv::Scalar(1, 2, 3))}, false, 1.0f));
  // A lock still held after either exception would make this fail, and later calls on the same
  // container would block.
  EXPECT_TRUE(type.forwardMutex.try_lock());
  // The successful try_lock took the mutex, so it must be given back before the container is
  // destroyed.
  type.forwardMutex.unlock();
}
