// Figures of the library on a folder of stills with ground truth (models/make_heldout_stills.py):
// RecognizerSingleFast (or RecognizerSingle) over every image, and per plate kind the share read with exactly the right
// text, country and layout, and the share where any plate is reported at the true plate's place. Stills without a box
// (make_sample_stills.py) count a plate reported anywhere.
//
//   platecore_heldout_eval STILLS_DIR NETWORKS_DIR [opencv|synet] [fast|single]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "e2e_support.h"

using namespace ZorvanNumbers;

namespace {

// One line of stills.tsv. The box runs from x0, y0 up to but not including x1, y1; all zeros mean
// that the still has no box.
struct Still {
  std::string file, text, kind;
  int type = 0, country = 0, twoLine = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Counts for one row of the printed tables. A still adds at most one to `exact` and to `reported`,
// but `other` grows with every result that is not an exact reading.
struct Tally {
  int total = 0, exact = 0, reported = 0, other = 0;
};

// Intersection over union of the reported plate and the true box. For two boxes of 100 x 20
// shifted by 50 px it is 1000 / (2000 + 2000 - 1000) = 0.33, just above the 0.3 that main asks
// for. A still without a box gives 1.0, so any place passes.
double overlap(const ZNRect& r, const Still& s) {
  if (s.x1 <= s.x0) return 1.0;
  // Boxes that lie apart give a negative extent; unclamped, two of them would multiply to a
  // positive area.
  const int ix = std::max(0, std::min(r.x + r.width, s.x1) - std::max(r.x, s.x0));
  const int iy = std::max(0, std::min(r.y + r.height, s.y1) - std::max(r.y, s.y0));
  const double inter = static_cast<double>(ix) * iy;
  const double uni = static_cast<double>(r.width) * r.height + static_cast<double>(s.x1 - s.x0) * (s.y1 - s.y0) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// The upper bounds are exclusive: 109 falls in the first band, 110 in the second and 170 in the
// last.
std::string widthBand(int width) {
  if (width <= 0) return "any width";
  if (width < 110) return "70-109 px";
  if (width < 170) return "110-169 px";
  return "170+ px";
}

}  // namespace

// Returns 2 for wrong arguments or unreadable input and 0 otherwise, however good or bad the
// figures are. Arguments and list are checked before the networks are loaded.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " STILLS_DIR NETWORKS_DIR [opencv|synet] [fast|single]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const NNPreferredBackend backend =
      argc > 3 && std::string(argv[3]) == "synet" ? NNPreferredBackend::SYNET : NNPreferredBackend::OPENCV;
  const std::string which = argc > 4 ? argv[4] : "fast";
  if (which != "fast" && which != "single") {
    std::cerr << "unknown recognizer " << which << " (fast or single)\n";
    return 2;
  }
  const RecognizerType type = which == "single" ? RecognizerType::SINGLE : RecognizerType::SINGLE_FAST;
  std::ifstream in(dir + "/stills.tsv");
  if (!in) {
    std::cerr << "cannot read " << dir << "/stills.tsv\n";
    return 2;
  }
  std::vector<Still> stills;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    Still s;
    // A line that lacks one of the first six columns is skipped, so it does not count in any
    // total.
    if (f >> s.file >> s.text >> s.kind >> s.type >> s.country >> s.twoLine) {
      // Without a box (the end-to-end stills) a plate reported anywhere counts as at the plate.
      if (!(f >> s.x0 >> s.y0 >> s.x1 >> s.y1)) s.x0 = s.y0 = s.x1 = s.y1 = 0;
      stills.push_back(s);
    }
  }
  auto engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU, PlateCountry::DE}, 2, argv[2], "",
                                                               backend, 0, false);
  engine->start();
  auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, type, {});

  std::map<std::string, Tally> byKind, byWidth;
  std::uint64_t label = 0;
  for (const Still& s : stills) {
    const cv::Mat image = cv::imread(dir + "/" + s.file, cv::IMREAD_GRAYSCALE);
    if (image.empty()) {
      std::cerr << "cannot read " << s.file << "\n";
      return 2;
    }
    bool exact = false, reported = false;
    int other = 0;
    std::string texts;
    for (const TrackResult& r : recognizer->processFrame(e2e::wrap(image, ++label))) {
      texts += " " + r.fullText();
      // Place and text are judged apart: a misread plate at the right place still counts as
      // reported.
      const bool here = overlap(r.bestPlate().rect(), s) > 0.3;
      reported = reported || here;
      if (here && r.fullText() == s.text && static_cast<int>(r.plateCountry()) == s.country &&
          r.doubleLine() == (s.twoLine != 0)) {
        exact = true;
      } else {
        ++other;
      }
    }
    // Each still is counted twice, once under its kind and once under its kind and width band.
    for (Tally* t : {&byKind[s.kind], &byWidth[s.kind + " " + widthBand(s.x1 - s.x0)]}) {
      ++t->total;
      t->exact += exact;
      t->reported += reported;
      t->other += other;
    }
    std::cout << s.file << " " << s.text << " w" << (s.x1 - s.x0) << " ->" << texts << (exact ? "  ok" : "") << "\n";
  }
  std::cout << "\n" << e2e::backendName(backend) << ": kind, exact text+country, plate reported, other readings\n";
  for (const auto* table : {&byKind, &byWidth}) {
    for (const auto& [name, t] : *table) {
      // Never zero, because a row exists only once a still has been counted in it.
      const double n = t.total;
      std::printf("  %-22s %3d/%3d = %.3f   reported %3d/%3d = %.3f   other %d\n", name.c_str(), t.exact, t.total,
                  t.exact / n, t.reported, t.total, t.reported / n, t.other);
    }
  }
  return 0;
}
