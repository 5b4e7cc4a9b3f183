/*
 * Provides a thread count shared by the process, a fast-mode flag kept per thread, and a BGR to
 * grey conversion in integer arithmetic. The two settings are only stored and read back; the
 * conversion runs on the calling thread and consults neither.
 */
#include "Simd/SimdLib.h"

#include <atomic>

namespace {
std::atomic<size_t> g_threadNumber{1};
thread_local SimdBool t_fastMode = SimdFalse;

// BT.601 weights in 14-bit fixed point, rounded.
constexpr int kShift = 14;
constexpr int kRound = 1 << (kShift - 1);
// The three weights add up to 16384, which is 1 << 14, so white stays 255 and no result exceeds a
// byte.
constexpr int kBlue = 1868;   // 0.114
constexpr int kGreen = 9617;  // 0.587
constexpr int kRed = 4899;    // 0.299
}  // namespace

extern "C" size_t SimdGetThreadNumber(void) { return g_threadNumber.load(); }

// Zero is stored as one, so the getter never reports zero threads.
extern "C" void SimdSetThreadNumber(size_t threadNumber) { g_threadNumber.store(threadNumber == 0 ? 1 : threadNumber); }

extern "C" SimdBool SimdGetFastMode(void) { return t_fastMode; }

extern "C" void SimdSetFastMode(SimdBool value) { t_fastMode = value ? SimdTrue : SimdFalse; }

extern "C" void SimdBgrToGray(const uint8_t* bgr, size_t width, size_t height, size_t bgrStride, uint8_t* gray,
                              size_t grayStride) {
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* src = bgr + row * bgrStride;
    uint8_t* dst = gray + row * grayStride;
    for (size_t col = 0; col < width; ++col, src += 3)
      dst[col] = static_cast<uint8_t>((src[0] * kBlue + src[1] * kGreen + src[2] * kRed + kRound) >> kShift);
  }
}
