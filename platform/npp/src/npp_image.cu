#include <cuda_runtime.h>

#include "npp.h"
#include "nv12_pixel.h"

namespace {

__global__ void nv12ToBgrKernel(const Npp8u* luma, const Npp8u* chroma, int srcStep, Npp8u* dst, int dstStep, int width,
                                int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  npp_standin::nv12PixelToBgr(luma, chroma, srcStep, dst, dstStep, x, y);
}

}  // namespace

Npp8u* nppiMalloc_8u_C3(int nWidthPixels, int nHeightPixels, int* pStepBytes) {
  if (nWidthPixels <= 0 || nHeightPixels <= 0 || !pStepBytes) return nullptr;
  void* data = nullptr;
  size_t pitch = 0;
  if (cudaMallocPitch(&data, &pitch, static_cast<size_t>(nWidthPixels) * 3, static_cast<size_t>(nHeightPixels)) !=
      cudaSuccess) {
    cudaGetLastError();
    return nullptr;
  }
  *pStepBytes = static_cast<int>(pitch);
  return static_cast<Npp8u*>(data);
}

void nppiFree(void* pData) {
  if (pData) cudaFree(pData);
}

NppStatus nppiNV12ToBGR_8u_P2C3R(const Npp8u* const pSrc[2], int rSrcStep, Npp8u* pDst, int nDstStep,
                                 NppiSize oSizeROI) {
  if (!pSrc || !pSrc[0] || !pSrc[1] || !pDst) return NPP_NULL_POINTER_ERROR;
  if (oSizeROI.width <= 0 || oSizeROI.height <= 0) return NPP_SIZE_ERROR;
  if (rSrcStep < oSizeROI.width || nDstStep < oSizeROI.width * 3) return NPP_STEP_ERROR;
  const dim3 block(32, 8);
  const dim3 grid((oSizeROI.width + block.x - 1) / block.x, (oSizeROI.height + block.y - 1) / block.y);
  nv12ToBgrKernel<<<grid, block>>>(pSrc[0], pSrc[1], rSrcStep, pDst, nDstStep, oSizeROI.width, oSizeROI.height);
  if (cudaGetLastError() != cudaSuccess || cudaDeviceSynchronize() != cudaSuccess) {
    cudaGetLastError();
    return NPP_CUDA_KERNEL_EXECUTION_ERROR;
  }
  return NPP_SUCCESS;
}
