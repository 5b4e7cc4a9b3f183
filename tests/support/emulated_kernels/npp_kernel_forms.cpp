// CPU form of the NPP stand-in's NV12 to BGR kernel: the same per-pixel function for every thread of
// the launch, inside the image.

#include "cuda_emu/grid_launch.h"
#include "npp.h"
#include "nv12_pixel.h"

namespace {

void nv12ToBgr(const cuda_emu::ThreadIndex& i, const Npp8u* luma, const Npp8u* chroma, int srcStep, Npp8u* dst,
               int dstStep, int width, int height) {
  const int x = static_cast<int>(i.x());
  const int y = static_cast<int>(i.y());
  if (x >= width || y >= height) return;
  npp_standin::nv12PixelToBgr(luma, chroma, srcStep, dst, dstStep, x, y);
}

// By name: the kernel's module may be loaded after this (the plug-in that links the stand-in).
struct Registration {
  Registration() { cuda_emu::registerKernelByName("nv12ToBgrKernel", cuda_emu::perThreadBody(nv12ToBgr)); }
} registration;

}  // namespace
