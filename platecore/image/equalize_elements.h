#pragma once

// Per-element work of the histogram equalisation of float planes with values in [0, 1]: the result
// is cv::equalizeHist's mapping divided by 255, not rounded to integer levels.
//
// One block of 256 threads equalises one plane, thread t owning bin t. Building the table takes phases
// that the kernel separates by barriers: the darkest present level by warp shuffles (each lane keeps
// minStep of its value and the one `offset` lanes up, then lane 0 of each warp hands its minimum to the
// first warp, which reduces the eight the same way), then a work-efficient scan of the histogram in a
// padded copy (up-sweep steps of stride 1 to 128, the last slot cleared, down-sweep steps of stride 128
// to 1, in thread t < 128 / stride), and the table entries. Within a phase every thread touches slots of
// its own, so running a phase's threads one after another gives what the block computes.

#include "image/ptr_step_sz.h"

#include <math.h>

namespace gpu {
namespace hist {

constexpr int kBins = 256;
constexpr int kWarpSize = 32;
constexpr int kWarps = kBins / kWarpSize;
// The scan copy: one row of counters per warp, with one spare counter per row against bank conflicts.
constexpr int kScanRowLength = kWarpSize + 1;
constexpr int kScanSlots = kWarps * kScanRowLength;

// The nearest grey level of a value (ties to even); values outside [0, 1] stay in the table.
GPU_HD inline int greyLevel(float v) {
  const float level = rintf(v * 255.f);
  return level > 0.f ? (level < 255.f ? static_cast<int>(level) : 255) : 0;
}

// Bin t's proposal for the darkest present level: t when the bin holds pixels, else 256.
GPU_HD inline int darkestProposal(const int* histogram, int t) { return histogram[t] > 0 ? t : kBins; }

// One step of the darkest-level reduction: a lane's value and the one it reads from a lane further up
// (its own when there is none).
GPU_HD inline int minStep(int own, int other) { return other < own ? other : own; }

// The position of bin t in the padded scan copy.
GPU_HD inline int scanSlot(int t) { return t / kWarpSize * kScanRowLength + t % kWarpSize; }

// Count that enters the running sum for bin t: the darkest level m is left out.
GPU_HD inline int scanInput(const int* histogram, int t, int darkest) { return t == darkest ? 0 : histogram[t]; }

// Up-sweep step of thread t at `stride`: the right slot of its pair adds the left one.
GPU_HD inline void upSweepStep(int* scan, int t, int stride) {
  scan[scanSlot(stride * (2 * t + 2) - 1)] += scan[scanSlot(stride * (2 * t + 1) - 1)];
}

// Down-sweep step of thread t at `stride`: the left slot takes the right one's sum, which adds the left.
GPU_HD inline void downSweepStep(int* scan, int t, int stride) {
  const int left = scanSlot(stride * (2 * t + 1) - 1);
  const int right = scanSlot(stride * (2 * t + 2) - 1);
  const int carried = scan[left];
  scan[left] = scan[right];
  scan[right] += carried;
}

// The running sum up to bin t, bin m excluded, from the exclusive sums of the finished scan: the next
// slot's, and for the last bin its exclusive sum plus its own count.
GPU_HD inline int inclusiveSum(const int* scan, const int* histogram, int t, int darkest) {
  return t + 1 < kBins ? scan[scanSlot(t + 1)] : scan[scanSlot(t)] + scanInput(histogram, t, darkest);
}

// Table entry t from the running sum up to t (bin m excluded); a single-level plane maps to itself.
GPU_HD inline float lutEntry(int cumulative, int t, int darkest, int darkestCount, int total) {
  if (darkestCount == total) return t == darkest ? static_cast<float>(darkest) / 255.f : 0.f;
  return static_cast<float>(cumulative) * (1.f / static_cast<float>(total - darkestCount));
}

GPU_HD inline void applyLut(float* value, const float* lut) { *value = lut[greyLevel(*value)]; }

#ifdef __CUDACC__
// Table entry `tid` (one bin, 0 to 255) of the equalisation of `hist`, a histogram of `size` pixels,
// which is left unchanged; called by all 256 threads of the block. An empty histogram gives 0.
__device__ void buildLutKernelFloat(int* hist, float* lut, int size, int tid);
#endif

}  // namespace hist
}  // namespace gpu
