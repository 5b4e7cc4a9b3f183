#pragma once

// The table-building step of the equalisation kernel on the CPU: the block's 256 threads run phase by
// phase, each phase (what the kernel puts between two barriers, or one warp-shuffle step) over every
// thread before the next, with the kernel's own per-element functions. The kernel's CPU form uses it.

namespace ZorvanNumbers {

// The 256 table entries of the equalisation of `histogram` (256 bins of `pixels` pixels in all).
void buildEqualizeLut(const int* histogram, float* lut, int pixels);

}  // namespace ZorvanNumbers
