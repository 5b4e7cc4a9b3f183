#pragma once

// The frames of a GPU batch as the kernels read them: one device array of gpu::PtrStepSz, entry k for
// batch frame k, typed by the batch's channel count.

#include "image/ptr_step_sz.h"

namespace gpu {

// Calls `use` with the array typed for 1 (uchar1), 3 (uchar3) or 4 (uchar4) channels and answers
// true; any other channel count calls nothing and answers false.
template <typename Use>
bool withFrameViews(const void* descriptors, int channels, Use&& use) {
  switch (channels) {
    case 1:
      use(static_cast<const PtrStepSz<uchar1>*>(descriptors));
      return true;
    case 3:
      use(static_cast<const PtrStepSz<uchar3>*>(descriptors));
      return true;
    case 4:
      use(static_cast<const PtrStepSz<uchar4>*>(descriptors));
      return true;
    default:
      return false;
  }
}

}  // namespace gpu
