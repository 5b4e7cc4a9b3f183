// RecognizerSingleFast over rendered stills of the three plate kinds, on both CPU back ends: the share
// of images whose plate is reported with exactly the right text.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "e2e_support.h"

using namespace ZorvanNumbers;

namespace {

struct Still {
  std::string file;
  std::string text;
  std::string kind;
  int country = 0;
  bool twoLine = false;
};

std::vector<Still> loadStills() {
  std::ifstream in(std::string(ZORVAN_E2E_STILLS_DIR) + "/stills.tsv");
  std::vector<Still> stills;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Still s;
    int type = 0, twoLine = 0;
    if (fields >> s.file >> s.text >> s.kind >> type >> s.country >> twoLine) {
      s.twoLine = twoLine != 0;
      stills.push_back(s);
    }
  }
  return stills;
}

// The target for every kind is 0.95. Current floor: two images under what the committed networks read
// today (the same on both back ends: ru_1line 50 of 50, ru_2line 49 of 50, de_1line 50 of 50), so that
// a borderline image read differently on another CPU does not fail the build. Raise it as the networks
// improve.
double currentFloor(NNPreferredBackend, const std::string& kind) {
  static const std::map<std::string, double> floors{{"ru_1line", 0.96}, {"ru_2line", 0.94}, {"de_1line", 0.96}};
  return floors.at(kind);
}

constexpr double kTargetRate = 0.95;

bool readsAs(const TrackResult& r, const Still& still) {
  return r.fullText() == still.text && static_cast<int>(r.plateCountry()) == still.country &&
         r.doubleLine() == still.twoLine;
}

cv::Mat loadImage(const Still& still) {
  return cv::imread(std::string(ZORVAN_E2E_STILLS_DIR) + "/" + still.file, cv::IMREAD_GRAYSCALE);
}

class SingleFastStills : public ::testing::TestWithParam<NNPreferredBackend> {
 protected:
  void SetUp() override {
    stills = loadStills();
    ASSERT_EQ(stills.size(), 150u) << "stills missing under " << ZORVAN_E2E_STILLS_DIR;
    recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(GetParam()), 0,
                                                                     RecognizerType::SINGLE_FAST, {});
    ASSERT_TRUE(recognizer);
  }

  std::vector<Still> stills;
  std::shared_ptr<IDetector> recognizer;
};

}  // namespace

TEST_P(SingleFastStills, ReadsEachPlateKind) {
  std::map<std::string, int> total, exact, extra;
  std::uint64_t label = 0;
  for (const Still& still : stills) {
    const cv::Mat image = loadImage(still);
    ASSERT_FALSE(image.empty()) << still.file;
    const std::vector<TrackResult> results = recognizer->processFrame(e2e::wrap(image, ++label));
    bool found = false;
    std::string texts;
    for (const TrackResult& r : results) {
      texts += " " + r.fullText();
      if (readsAs(r, still)) {
        found = true;
      } else {
        ++extra[still.kind];
      }
      EXPECT_EQ(r.bestPlate().frameLabel(), label);
    }
    ++total[still.kind];
    if (found) ++exact[still.kind];
    std::cout << "[e2e " << e2e::backendName(GetParam()) << "] " << still.file << " " << still.text << " ->" << texts
              << (found ? "  ok" : "") << "\n";
  }

  for (const auto& [kind, count] : total) {
    const double rate = static_cast<double>(exact[kind]) / count;
    std::cout << "[e2e " << e2e::backendName(GetParam()) << "] " << kind << ": exact " << exact[kind] << "/" << count
              << " (" << rate << ", target " << kTargetRate << "), other readings " << extra[kind] << "\n";
    RecordProperty(e2e::backendName(GetParam()) + "_" + kind + "_exact", exact[kind]);
    EXPECT_GE(rate, currentFloor(GetParam(), kind)) << kind;
  }
}

// The same scenes three times as large (3840 x 2160, plates of 300 to 900 px), as a phone photographs a car:
// the plate detector sees the plate at several hundred pixels. Floors: two images under what the committed
// networks read today (all 12 on both back ends, no other reading; a detector never trained on large plates
// read 9 and reported fragments of two plates as further plates).
TEST_P(SingleFastStills, ReadsPlatesOfPhotographs) {
  std::map<std::string, int> taken;
  int total = 0, exact = 0, other = 0;
  std::uint64_t label = 0;
  for (const Still& still : stills) {
    if (taken[still.kind]++ >= 4) continue;
    const cv::Mat image = loadImage(still);
    ASSERT_FALSE(image.empty()) << still.file;
    cv::Mat large;
    cv::resize(image, large, cv::Size(), 3.0, 3.0, cv::INTER_CUBIC);
    bool found = false;
    std::string texts;
    for (const TrackResult& r : recognizer->processFrame(e2e::wrap(large, ++label))) {
      texts += " " + r.fullText();
      const bool right = readsAs(r, still);
      found = found || right;
      other += !right;
    }
    ++total;
    exact += found;
    std::cout << "[e2e " << e2e::backendName(GetParam()) << "] x3 " << still.file << " " << still.text << " ->" << texts
              << (found ? "  ok" : "") << "\n";
  }
  EXPECT_GE(exact, total - 2) << "of " << total;
  EXPECT_LE(other, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, SingleFastStills,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) { return e2e::backendName(info.param); });
