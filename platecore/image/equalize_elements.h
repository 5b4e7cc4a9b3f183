#pragma once

// Per-element work of the histogram equalisation of float planes with values in [0, 1]: the result
// is cv::equalizeHist's mapping divided by 255, not rounded to integer levels.

#include "image/ptr_step_sz.h"

#include <math.h>

namespace gpu {
namespace hist {

constexpr int kBins = 256;

// The nearest grey level of a value (ties to even); values outside [0, 1] stay in the table.
GPU_HD inline int greyLevel(float v) {
  const float level = rintf(v * 255.f);
  return level > 0.f ? (level < 255.f ? static_cast<int>(level) : 255) : 0;
}

// Bin t's proposal for the darkest present level: t when the bin holds pixels, else 256.
GPU_HD inline int darkestProposal(const int* histogram, int t) { return histogram[t] > 0 ? t : kBins; }

// Count that enters the running sum for bin t: the darkest level m is left out.
GPU_HD inline int scanInput(const int* histogram, int t, int darkest) { return t == darkest ? 0 : histogram[t]; }

// Table entry t from the running sum up to t (bin m excluded); a single-level plane maps to itself.
GPU_HD inline float lutEntry(int cumulative, int t, int darkest, int darkestCount, int total) {
  if (darkestCount == total) return t == darkest ? static_cast<float>(darkest) / 255.f : 0.f;
  return static_cast<float>(cumulative) * (1.f / static_cast<float>(total - darkestCount));
}

// Table entry `tid` (one bin, 0 to 255) of the equalisation of `hist`, a histogram of `size` pixels.
// The darkest present level and the running sum up to `tid` are read from `hist`, which is left
// unchanged, so the entries of all bins can be built at the same time without a barrier. An empty
// histogram gives 0.
GPU_HD inline void buildLutKernelFloat(int* hist, float* lut, int size, int tid) {
  int darkest = kBins;
  for (int t = 0; t < kBins; ++t) {
    const int proposal = darkestProposal(hist, t);
    darkest = proposal < darkest ? proposal : darkest;
  }
  if (darkest == kBins) {
    lut[tid] = 0.f;
    return;
  }
  int cumulative = 0;
  for (int t = 0; t <= tid; ++t) cumulative += scanInput(hist, t, darkest);
  lut[tid] = lutEntry(cumulative, tid, darkest, hist[darkest], size);
}

GPU_HD inline void applyLut(float* value, const float* lut) { *value = lut[greyLevel(*value)]; }

}  // namespace hist
}  // namespace gpu
