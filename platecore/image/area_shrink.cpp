#include "image/area_shrink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

namespace {

// The source cells and weights of each output cell along one side, as OpenCV's area resize makes them.
struct AreaWeights {
  std::vector<int> first;  // output cell i weighs entries first[i] .. first[i + 1] - 1
  std::vector<int> source;
  std::vector<float> weight;
};

AreaWeights areaWeights(int sourceSize, int size, double scale) {
  AreaWeights w;
  w.first.reserve(static_cast<std::size_t>(size) + 1);
  for (int d = 0; d < size; ++d) {
    w.first.push_back(static_cast<int>(w.source.size()));
    const double from = d * scale;
    const double to = from + scale;
    const double cell = std::min(scale, sourceSize - from);
    int last = std::min(static_cast<int>(std::floor(to)), sourceSize - 1);
    int start = std::min(static_cast<int>(std::ceil(from)), last);
    if (start - from > 1e-3) {
      w.source.push_back(start - 1);
      w.weight.push_back(static_cast<float>((start - from) / cell));
    }
    for (int s = start; s < last; ++s) {
      w.source.push_back(s);
      w.weight.push_back(static_cast<float>(1.0 / cell));
    }
    if (to - last > 1e-3) {
      w.source.push_back(last);
      w.weight.push_back(static_cast<float>(std::min(std::min(to - last, 1.0), cell) / cell));
    }
  }
  w.first.push_back(static_cast<int>(w.source.size()));
  return w;
}

bool wholeRatio(double scale) { return std::abs(scale - std::round(scale)) < DBL_EPSILON; }

// The output rows: each source row weighed across by the `terms` rows of (termSource, termWeight), then
// the weighed rows summed down. Inlined into each of the two builds below.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
shrinkRowsWith(const cv::Mat& grey, const AreaWeights& down, const std::vector<int>& termSource,
               const std::vector<float>& termWeight, std::size_t terms, cv::Mat& result) {
  const std::size_t width = static_cast<std::size_t>(result.cols);
  std::vector<float> row(static_cast<std::size_t>(grey.cols));
  std::vector<float> weighed(width);  // the last source row weighed across
  std::vector<float> sum(width);
  int weighedRow = -1;
  for (int y = 0; y < result.rows; ++y) {
    for (int k = down.first[static_cast<std::size_t>(y)]; k < down.first[static_cast<std::size_t>(y) + 1]; ++k) {
      const int sourceRow = down.source[static_cast<std::size_t>(k)];
      if (sourceRow != weighedRow) {
        const std::uint8_t* pixels = grey.ptr<std::uint8_t>(sourceRow);
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = pixels[x];
        for (std::size_t x = 0; x < width; ++x)
          weighed[x] = row[static_cast<std::size_t>(termSource[x])] * termWeight[x];
        for (std::size_t t = 1; t < terms; ++t) {
          const int* source = termSource.data() + t * width;
          const float* weight = termWeight.data() + t * width;
          for (std::size_t x = 0; x < width; ++x) weighed[x] += row[static_cast<std::size_t>(source[x])] * weight[x];
        }
        weighedRow = sourceRow;
      }
      const float beta = down.weight[static_cast<std::size_t>(k)];
      if (k == down.first[static_cast<std::size_t>(y)]) {
        for (std::size_t x = 0; x < width; ++x) sum[x] = beta * weighed[x];
      } else {
        for (std::size_t x = 0; x < width; ++x) sum[x] += beta * weighed[x];
      }
    }
    std::uint8_t* line = result.ptr<std::uint8_t>(y);
    for (std::size_t x = 0; x < width; ++x) line[x] = cv::saturate_cast<std::uint8_t>(sum[x]);
  }
}

// The loops built for AVX2 as well as for the baseline, the processor's own chosen at each call (no ifunc:
// sanitizer run times cannot take those in a shared library). Both add and multiply in the same order, so
// the bytes are the same.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2"))) void shrinkRowsAvx2(const cv::Mat& grey, const AreaWeights& down,
                                                    const std::vector<int>& termSource,
                                                    const std::vector<float>& termWeight, std::size_t terms,
                                                    cv::Mat& result) {
  shrinkRowsWith(grey, down, termSource, termWeight, terms, result);
}
#endif

void shrinkRows(const cv::Mat& grey, const AreaWeights& down, const std::vector<int>& termSource,
                const std::vector<float>& termWeight, std::size_t terms, cv::Mat& result) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    shrinkRowsAvx2(grey, down, termSource, termWeight, terms, result);
    return;
  }
#endif
  shrinkRowsWith(grey, down, termSource, termWeight, terms, result);
}

}  // namespace

void shrinkArea(const cv::Mat& grey, cv::Size size, cv::Mat& out) {
  const double scaleX = 1.0 / (static_cast<double>(size.width) / grey.cols);
  const double scaleY = 1.0 / (static_cast<double>(size.height) / grey.rows);
  if (grey.type() != CV_8UC1 || grey.empty() || size.width <= 0 || size.height <= 0 || scaleX < 1 || scaleY < 1 ||
      (wholeRatio(scaleX) && wholeRatio(scaleY)) || size == grey.size()) {
    cv::resize(grey, out, size, 0, 0, cv::INTER_AREA);
    return;
  }
  const AreaWeights across = areaWeights(grey.cols, size.width, scaleX);
  const AreaWeights down = areaWeights(grey.rows, size.height, scaleY);
  const std::size_t width = static_cast<std::size_t>(size.width);

  // The weights across as `terms` rows of one entry per output column, in each column's order; columns
  // with fewer entries are padded with weight 0, whose +0 leaves every sum as it was.
  std::size_t terms = 0;
  for (std::size_t x = 0; x < width; ++x)
    terms = std::max(terms, static_cast<std::size_t>(across.first[x + 1] - across.first[x]));
  std::vector<int> termSource(terms * width, 0);
  std::vector<float> termWeight(terms * width, 0.0f);
  for (std::size_t x = 0; x < width; ++x) {
    for (int k = across.first[x]; k < across.first[x + 1]; ++k) {
      const std::size_t t = static_cast<std::size_t>(k - across.first[x]);
      termSource[t * width + x] = across.source[static_cast<std::size_t>(k)];
      termWeight[t * width + x] = across.weight[static_cast<std::size_t>(k)];
    }
  }

  cv::Mat result(size, CV_8UC1);
  shrinkRows(grey, down, termSource, termWeight, terms, result);
  out = result;
}

}  // namespace ZorvanNumbers
