#pragma once

// The NPP image functions used by this project: device image allocation and NV12 to BGR.

#include <cstdint>

typedef std::uint8_t Npp8u;

typedef enum {
  NPP_CUDA_KERNEL_EXECUTION_ERROR = -3,
  NPP_SIZE_ERROR = -6,
  NPP_NULL_POINTER_ERROR = -8,
  NPP_STEP_ERROR = -14,
  NPP_NO_ERROR = 0,
  NPP_SUCCESS = NPP_NO_ERROR,
} NppStatus;

typedef struct {
  int width;
  int height;
} NppiSize;

// A pitched device image of width x height pixels of three bytes; the row pitch in bytes goes to
// *pStepBytes. Null when the size is not positive or no device memory could be had.
Npp8u* nppiMalloc_8u_C3(int nWidthPixels, int nHeightPixels, int* pStepBytes);

// Frees an image of nppiMalloc_8u_C3; null is ignored.
void nppiFree(void* pData);

// Converts an NV12 device image (pSrc[0] luma, pSrc[1] interleaved U/V at half height, both with
// row pitch rSrcStep) into packed BGR at pDst with pitch nDstStep (BT.601, video range).
NppStatus nppiNV12ToBGR_8u_P2C3R(const Npp8u* const pSrc[2], int rSrcStep, Npp8u* pDst, int nDstStep,
                                 NppiSize oSizeROI);
