#pragma once

// The thread count of the BLAS library OpenCV calls into, when that library is OpenBLAS.
//
// OpenBLAS starts a pool of threads when it is loaded; between calls they spin, and with several engines
// in one process they take cores from the detectors. The engine therefore gives OpenBLAS the thread count
// it gives OpenCV. OpenBLAS is looked up by name at run time: the library does not link it, and without
// it both functions do nothing.

namespace ZorvanNumbers {

// OpenBLAS's thread count for an engine's thread count: one for 0 or 1 (no worker threads), else `threads`
// (below 0: OpenBLAS's default).
void setBlasThreads(int threads);

// OpenBLAS's thread count now, or 0 when OpenBLAS is not in the process.
int blasThreads();

}  // namespace ZorvanNumbers
