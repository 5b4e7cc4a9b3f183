// CPU forms of the library's image kernels: each runs the kernel's per-element function for every
// thread of the launch, with the kernel's own parameters.

#include "image/equalize_elements.h"
#include "image/grey_elements.h"
#include "image/to_float_elements.h"
#include "equalize_form.h"
#include "kernel_forms.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace ZorvanNumbers {
namespace {

using cuda_emu::perThreadBody;
using cuda_emu::ThreadIndex;
using gpu::PtrStepSz;

// Thread coordinates as signed ints for the element functions. x and y count threads, but z is the
// block's own index, because the batch kernels use one layer of blocks per item.
int xOf(const ThreadIndex& i) { return static_cast<int>(i.x()); }
int yOf(const ThreadIndex& i) { return static_cast<int>(i.y()); }
int zOf(const ThreadIndex& i) { return static_cast<int>(i.blockIdx.z); }

// Like the forms after it, this takes the thread index and then the kernel's own parameters in the
// kernel's order and types, as spelled in the mangled names registered below. A change to a
// kernel's signature must be repeated in both places.
template <typename T>
void toGray(const ThreadIndex& i, PtrStepSz<T> src, PtrStepSz<uchar1> dst) {
  gpu::toGrayElement(xOf(i), yOf(i), src, dst);
}

// Only the image type varies; the mask is uchar1 in both registered instances, although the kernel
// is a template over both types.
template <typename T>
void multiply(const ThreadIndex& i, PtrStepSz<uchar1> mask, PtrStepSz<T> image) {
  gpu::multiplyElement(xOf(i), yOf(i), mask, image);
}

// Two int4 rectangles stand on either side of size. Swapping them would still compile, so keep the
// source rectangle before it and the target rectangle after.
template <typename T>
void resizeCrop(const ThreadIndex& i, PtrStepSz<T> src, float* out, int4 srcRect, int2 size, int4 dstRect,
                float scale) {
  gpu::resizeCropElement(xOf(i), yOf(i), src, out, srcRect, size, dstRect, scale);
}

// scale and fillValue are neighbours of one type, so the compiler cannot notice if their order
// drifts from the kernel's.
template <typename T>
void greyWarpFill(const ThreadIndex& i, PtrStepSz<T> src, float* out, int4 fill, float3 r0, float3 r1, float3 r2,
                  int2 size, float scale, float fillValue) {
  gpu::greyWarpFillElement(xOf(i), yOf(i), src, out, fill, r0, r1, r2, size, scale, fillValue);
}

template <typename T>
void threeChannelResize(const ThreadIndex& i, PtrStepSz<T> src, float* out, int4 rect, int2 size, float scale,
                        bool swap) {
  gpu::threeChannelResizeElement(xOf(i), yOf(i), src, out, rect, size, scale, swap);
}

// The parameters of greyWarpFill with a trailing swap flag.
template <typename T>
void threeChannelWarpFill(const ThreadIndex& i, PtrStepSz<T> src, float* out, int4 fill, float3 r0, float3 r1,
                          float3 r2, int2 size, float scale, float fillValue, bool swap) {
  gpu::threeChannelWarpFillElement(xOf(i), yOf(i), src, out, fill, r0, r1, r2, size, scale, fillValue, swap);
}

// Here size comes before the three matrix rows, unlike in the two fill forms, and there is no fill
// rectangle or fill value.
template <typename T>
void rgbWarp(const ThreadIndex& i, PtrStepSz<T> src, float* out, int2 size, float3 r0, float3 r1, float3 r2,
             float scale) {
  gpu::rgbWarpElement(xOf(i), yOf(i), src, out, size, r0, r1, r2, scale);
}

// The arrays are handed on whole together with z; picking the item's entries is left to the
// element function.
template <typename T>
void boxResizeBatch(const ThreadIndex& i, PtrStepSz<T>* frames, float* out, const float4* boxes, const int* indices,
                    int2 size, float scale) {
  gpu::boxResizeBatchElement(xOf(i), yOf(i), zOf(i), frames, out, boxes, indices, size, scale);
}

// indices is a pointer to non-const here, as in this kernel's signature; the other two batch forms
// take it as const.
template <typename T>
void frameResizeBatch(const ThreadIndex& i, PtrStepSz<T>* frames, float* out, int* indices, int2 size, float scale) {
  gpu::frameResizeBatchElement(xOf(i), yOf(i), zOf(i), frames, out, indices, size, scale);
}

// The kernel copies item z's matrix into shared memory first; here each thread reads it in place.
template <typename T>
void warpBatch(const ThreadIndex& i, const PtrStepSz<T>* frames, float* out, const int* indices, int2 size,
               const float* matrices, float scale, const bool* invert) {
  // Each item has nine floats, so item 2 reads its matrix from float 18 on.
  gpu::warpBatchElement(xOf(i), yOf(i), zOf(i), frames, out, indices, size,
                        matrices + 9 * static_cast<std::size_t>(zOf(i)), scale, invert);
}

// What __shfl_down_sync gives each lane of a warp: the value `offset` lanes up, its own past the last lane.
void shuffleDownMin(std::vector<int>& lanes, int offset) {
  // Results go to a second vector so that each lane sees the values from before the step, as lanes
  // that shuffle at the same time do.
  std::vector<int> next(lanes.size());
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    const std::size_t from = lane + static_cast<std::size_t>(offset);
    // A lane with no partner is compared with itself, which leaves its value as it was.
    next[lane] = gpu::hist::minStep(lanes[lane], from < lanes.size() ? lanes[from] : lanes[lane]);
  }
  lanes = std::move(next);
}

// Halving the offset gathers the minimum in lane 0. With 32 lanes, lane 0 covers lanes 0 and 16
// after offset 16, then 0, 8, 16 and 24 after offset 8, and all 32 after offset 1. The upper lanes
// end with partial minima, so only the front is returned. The vector is taken by value because the
// steps overwrite it.
int warpMinimum(std::vector<int> lanes) {
  for (int offset = gpu::hist::kWarpSize / 2; offset > 0; offset /= 2) shuffleDownMin(lanes, offset);
  return lanes.front();
}

// One block per plane; the phases that the kernel separates by barriers run one after the other.
void equalize(dim3 grid, dim3 /*block*/, void** args) {
  namespace hist = gpu::hist;
  // This form receives the raw launch arguments, so it checks the sizes of the kernel's two
  // parameters before the casts below rely on them.
  const std::size_t sizes[] = {sizeof(float*), sizeof(int2)};
  cuda_emu::checkKernelArguments(args, sizes, 2);
  // Each args entry points to an argument's value, so the float* itself is read through a float**.
  float* data = *static_cast<float**>(args[0]);
  const int2 size = *static_cast<int2*>(args[1]);
  const int total = size.x * size.y;
  for (unsigned z = 0; z < grid.z; ++z) {
    // Planes follow each other without gaps: with 4x3 pixels, plane 2 starts at float 24.
    float* plane = data + static_cast<std::size_t>(z) * static_cast<std::size_t>(total);
    std::vector<int> histogram(hist::kBins, 0);
    // All pixels must be counted before the table is built, and the table finished before the last
    // loop passes the same pixels to applyLut. Merging the loops would build the table from a
    // partial histogram.
    for (int p = 0; p < total; ++p) ++histogram[static_cast<std::size_t>(hist::greyLevel(plane[p]))];
    std::vector<float> lut(hist::kBins);
    buildEqualizeLut(histogram.data(), lut.data(), total);
    for (int p = 0; p < total; ++p) hist::applyLut(&plane[p], lut.data());
  }
}

// The constructor runs during static initialisation, through the object declared at the closing
// brace, so the forms are registered without a call from elsewhere.
struct Registrations {
  Registrations() {
    // Mangled names of the kernel instances (nm or strings on the library's CUDA objects).
    registerKernelForm("_ZN3gpu12kern_to_grayI6uchar3EEvNS_9PtrStepSzIT_EENS2_I6uchar1EE",
                       perThreadBody(toGray<uchar3>));
    // The form's pixel type must be the one in the name: with uchar3 in place of uchar4 here,
    // pixels would be read at the wrong size.
    registerKernelForm("_ZN3gpu12kern_to_grayI6uchar4EEvNS_9PtrStepSzIT_EENS2_I6uchar1EE",
                       perThreadBody(toGray<uchar4>));
    // S1_ refers back to the first template argument, so this is the instance with uchar1 for both
    // mask and image; the next one spells out uchar1 and uchar4.
    registerKernelForm("_ZN3gpu13kern_multiplyI6uchar1S1_EEvNS_9PtrStepSzIT_EENS2_IT0_EE",
                       perThreadBody(multiply<uchar1>));
    registerKernelForm("_ZN3gpu13kern_multiplyI6uchar16uchar4EEvNS_9PtrStepSzIT_EENS3_IT0_EE",
                       perThreadBody(multiply<uchar4>));
    registerKernelForm("_ZN3gpu34kern_2gray_resize_2float_with_cropI6uchar1EEvNS_9PtrStepSzIT_EEPf4int44int2S6_f",
                       perThreadBody(resizeCrop<uchar1>));
    registerKernelForm("_ZN3gpu34kern_2gray_resize_2float_with_cropI6uchar3EEvNS_9PtrStepSzIT_EEPf4int44int2S6_f",
                       perThreadBody(resizeCrop<uchar3>));
    registerKernelForm("_ZN3gpu34kern_2gray_resize_2float_with_cropI6uchar4EEvNS_9PtrStepSzIT_EEPf4int44int2S6_f",
                       perThreadBody(resizeCrop<uchar4>));
    // 6float3S7_S7_ stands for three float3 in a row, the matrix rows r0 to r2, and the final ff
    // for scale and fillValue.
    registerKernelForm("_ZN3gpu17kern_2gray_2floatI6uchar1EEvNS_9PtrStepSzIT_EEPf4int46float3S7_S7_4int2ff",
                       perThreadBody(greyWarpFill<uchar1>));
    registerKernelForm("_ZN3gpu17kern_2gray_2floatI6uchar3EEvNS_9PtrStepSzIT_EEPf4int46float3S7_S7_4int2ff",
                       perThreadBody(greyWarpFill<uchar3>));
    registerKernelForm("_ZN3gpu17kern_2gray_2floatI6uchar4EEvNS_9PtrStepSzIT_EEPf4int46float3S7_S7_4int2ff",
                       perThreadBody(greyWarpFill<uchar4>));
    // The tail Pf4int44int2fb reads float*, int4, int2, float, bool, which is threeChannelResize's
    // list after the source image.
    registerKernelForm("_ZN3gpu12kern_2float3I6uchar3EEvNS_9PtrStepSzIT_EEPf4int44int2fb",
                       perThreadBody(threeChannelResize<uchar3>));
    registerKernelForm("_ZN3gpu12kern_2float3I6uchar4EEvNS_9PtrStepSzIT_EEPf4int44int2fb",
                       perThreadBody(threeChannelResize<uchar4>));
    registerKernelForm("_ZN3gpu22kern_2float3_with_maskI6uchar3EEvNS_9PtrStepSzIT_EEPf4int46float3S7_S7_4int2ffb",
                       perThreadBody(threeChannelWarpFill<uchar3>));
    registerKernelForm("_ZN3gpu22kern_2float3_with_maskI6uchar4EEvNS_9PtrStepSzIT_EEPf4int46float3S7_S7_4int2ffb",
                       perThreadBody(threeChannelWarpFill<uchar4>));
    registerKernelForm("_ZN3gpu21kern_2rgb_warp_2floatI6uchar1EEvNS_9PtrStepSzIT_EEPf4int26float3S7_S7_f",
                       perThreadBody(rgbWarp<uchar1>));
    registerKernelForm("_ZN3gpu21kern_2rgb_warp_2floatI6uchar3EEvNS_9PtrStepSzIT_EEPf4int26float3S7_S7_f",
                       perThreadBody(rgbWarp<uchar3>));
    registerKernelForm("_ZN3gpu21kern_2rgb_warp_2floatI6uchar4EEvNS_9PtrStepSzIT_EEPf4int26float3S7_S7_f",
                       perThreadBody(rgbWarp<uchar4>));
    registerKernelForm("_ZN3gpu31kern_2gray_resize_2float_batch2I6uchar1EEvPNS_9PtrStepSzIT_EEPfPK6float4PKi4int2f",
                       perThreadBody(boxResizeBatch<uchar1>));
    registerKernelForm("_ZN3gpu31kern_2gray_resize_2float_batch2I6uchar3EEvPNS_9PtrStepSzIT_EEPfPK6float4PKi4int2f",
                       perThreadBody(boxResizeBatch<uchar3>));
    registerKernelForm("_ZN3gpu31kern_2gray_resize_2float_batch2I6uchar4EEvPNS_9PtrStepSzIT_EEPfPK6float4PKi4int2f",
                       perThreadBody(boxResizeBatch<uchar4>));
    registerKernelForm("_ZN3gpu30kern_batch_2gray_resize_2floatI6uchar1EEvPNS_9PtrStepSzIT_EEPfPi4int2f",
                       perThreadBody(frameResizeBatch<uchar1>));
    registerKernelForm("_ZN3gpu30kern_batch_2gray_resize_2floatI6uchar3EEvPNS_9PtrStepSzIT_EEPfPi4int2f",
                       perThreadBody(frameResizeBatch<uchar3>));
    registerKernelForm("_ZN3gpu30kern_batch_2gray_resize_2floatI6uchar4EEvPNS_9PtrStepSzIT_EEPfPi4int2f",
                       perThreadBody(frameResizeBatch<uchar4>));
    // PK marks a pointer to const: frames, indices, matrices and invert are const in this kernel,
    // and warpBatch declares them the same way.
    registerKernelForm("_ZN3gpu28kern_2gray_warp_2float_batchI6uchar1EEvPKNS_9PtrStepSzIT_EEPfPKi4int2PKffPKb",
                       perThreadBody(warpBatch<uchar1>));
    registerKernelForm("_ZN3gpu28kern_2gray_warp_2float_batchI6uchar3EEvPKNS_9PtrStepSzIT_EEPfPKi4int2PKffPKb",
                       perThreadBody(warpBatch<uchar3>));
    registerKernelForm("_ZN3gpu28kern_2gray_warp_2float_batchI6uchar4EEvPKNS_9PtrStepSzIT_EEPfPKi4int2PKffPKb",
                       perThreadBody(warpBatch<uchar4>));
    // Registered directly, not through perThreadBody, because these threads need each other's
    // results between phases and cannot be run one by one from start to end.
    registerKernelForm("_ZN3gpu4hist31histogram256_lut_equlize_kernelEPf4int2", equalize);
  }
} registrations;

}  // namespace

// Finds the darkest level present, settles the empty and the single-level histogram early, and
// otherwise turns a prefix sum over the levels into table entries. Both arrays must have kBins
// elements, and pixels must be the sum of the histogram for the single-level test to work.
void buildEqualizeLut(const int* histogram, float* lut, int pixels) {
  namespace hist = gpu::hist;
  // The darkest present level: each warp's minimum by shuffles, then the first warp's over the eight.
  std::vector<int> warpMinima(hist::kWarps);
  // Warp and lane together give the thread number, one thread per level: lane 5 of warp 2 is
  // thread 2 * 32 + 5 = 69.
  for (int warp = 0; warp < hist::kWarps; ++warp) {
    std::vector<int> lanes(hist::kWarpSize);
    for (int lane = 0; lane < hist::kWarpSize; ++lane)
      lanes[static_cast<std::size_t>(lane)] = hist::darkestProposal(histogram, warp * hist::kWarpSize + lane);
    warpMinima[static_cast<std::size_t>(warp)] = warpMinimum(lanes);
  }
  // The lanes beyond the eight warp minima are filled with kBins, which is above the highest
  // level, 255, and so cannot win.
  std::vector<int> firstWarp(hist::kWarpSize, hist::kBins);
  std::copy(warpMinima.begin(), warpMinima.end(), firstWarp.begin());
  const int darkest = warpMinimum(firstWarp);
  // kBins left as the minimum means that no level is present, as with a plane of no pixels.
  // Returning here also keeps histogram[darkest] from reading one past the last bin.
  if (darkest == hist::kBins) {
    std::fill(lut, lut + hist::kBins, 0.f);
    return;
  }
  const int darkestCount = histogram[darkest];
  // When the darkest level holds every pixel, nothing lies above it to spread out. The scan is
  // skipped and each entry is made from a sum of 0.
  if (darkestCount == pixels) {
    for (int t = 0; t < hist::kBins; ++t) lut[t] = hist::lutEntry(0, t, darkest, darkestCount, pixels);
    return;
  }
  // The scan, step by step; within a step the threads' slots are their own.
  std::vector<int> scan(hist::kScanSlots, -1);
  // Each thread writes its input to the place scanSlot gives it; slots that no thread uses keep
  // the -1 they were filled with.
  for (int t = 0; t < hist::kBins; ++t)
    scan[static_cast<std::size_t>(hist::scanSlot(t))] = hist::scanInput(histogram, t, darkest);
  // The up-sweep adds pairs, then pairs of pairs, so fewer threads work as the stride grows: 128
  // at stride 1, 64 at stride 2, one at stride 128. The total ends in the last slot.
  for (int stride = 1; stride < hist::kBins; stride *= 2)
    for (int t = 0; t < hist::kBins / (2 * stride); ++t) hist::upSweepStep(scan.data(), t, stride);
  // Clearing the total makes the down-sweep give exclusive sums; left in place, it would be added
  // to every result.
  scan[static_cast<std::size_t>(hist::scanSlot(hist::kBins - 1))] = 0;
  // The strides run back from 128 to 1, and each step needs the one before it. For four inputs 3,
  // 1, 2, 4 the up-sweep leaves 3, 4, 2, 10; with the last cleared, the down-sweep gives 0, 3, 4,
  // 6.
  for (int stride = hist::kBins / 2; stride > 0; stride /= 2)
    for (int t = 0; t < hist::kBins / (2 * stride); ++t) hist::downSweepStep(scan.data(), t, stride);
  // The scan leaves out each level's own count, so inclusiveSum also takes the histogram: in the
  // example above, the sums become 3, 4, 6, 10.
  for (int t = 0; t < hist::kBins; ++t)
    lut[t] = hist::lutEntry(hist::inclusiveSum(scan.data(), histogram, t, darkest), t, darkest, darkestCount, pixels);
}

}  // namespace ZorvanNumbers
