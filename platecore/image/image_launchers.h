#pragma once

// Launchers of the image kernels: the one place each kernel is launched. Each launches blocks of
// 32 x 8 threads over the output (one grid layer per item for the batch kernels) on the default
// stream, waits until the device is idle and returns that status.
//
// Outputs are planar 32-bit floats: plane c (or item z) of W x H at offset c x W x H (z x W x H).
// Rectangles are int4 (x, y, width, height); sizes are int2 (W, H); matrices map an output pixel
// to a source position (3 x 3, row-major).

#include "image/ptr_step_sz.h"

#include <driver_types.h>

#include <vector>

namespace gpu {

// 8-bit grey of a BGR or BGRA image (bytes B, G, R), truncated.
cudaError_t launch_to_gray(PtrStepSz<uchar3> src, PtrStepSz<uchar1> dst);
cudaError_t launch_to_gray(PtrStepSz<uchar4> src, PtrStepSz<uchar1> dst);

// Every channel of the image times the mask, low 8 bits kept.
cudaError_t launch_multiply(PtrStepSz<uchar1> mask, PtrStepSz<uchar1> image);
cudaError_t launch_multiply(PtrStepSz<uchar1> mask, PtrStepSz<uchar4> image);

// Grey of the source rectangle resized into the destination rectangle (edges included) of a zero plane.
cudaError_t launch_2gray_resize_2float_with_crop(PtrStepSz<uchar1> src, float* out, int4 srcRect, int2 size,
                                                 int4 dstRect, float scale);
cudaError_t launch_2gray_resize_2float_with_crop(PtrStepSz<uchar3> src, float* out, int4 srcRect, int2 size,
                                                 int4 dstRect, float scale);
cudaError_t launch_2gray_resize_2float_with_crop(PtrStepSz<uchar4> src, float* out, int4 srcRect, int2 size,
                                                 int4 dstRect, float scale);

// Grey through the matrix; 0 outside the source, scale x fillValue inside the fill rectangle.
cudaError_t launch_2gray_2float(PtrStepSz<uchar1> src, float* out, const double matrix[3][3], int4 fill, int2 size,
                                float scale, float fillValue);
cudaError_t launch_2gray_2float(PtrStepSz<uchar3> src, float* out, const double matrix[3][3], int4 fill, int2 size,
                                float scale, float fillValue);
cudaError_t launch_2gray_2float(PtrStepSz<uchar4> src, float* out, const double matrix[3][3], int4 fill, int2 size,
                                float scale, float fillValue);

// Three planes (source channel order) of the source rectangle resized to size.
cudaError_t launch_2float3(PtrStepSz<uchar3> src, float* out, int4 rect, int2 size, float scale);
cudaError_t launch_2float3(PtrStepSz<uchar4> src, float* out, int4 rect, int2 size, float scale);

// Three planes through the matrix; 0 outside the source, scale x fillValue inside the fill rectangle.
cudaError_t launch_2float3_with_mask(PtrStepSz<uchar3> src, float* out, const double matrix[3][3], int4 fill, int2 size,
                                     float scale, float fillValue);
cudaError_t launch_2float3_with_mask(PtrStepSz<uchar4> src, float* out, const double matrix[3][3], int4 fill, int2 size,
                                     float scale, float fillValue);

// Three planes through the matrix in R, G, B order; 0 outside the source.
cudaError_t launch_2rgb_warp_2float(PtrStepSz<uchar1> src, float* out, int2 size, const double matrix[3][3],
                                    float scale);
cudaError_t launch_2rgb_warp_2float(PtrStepSz<uchar3> src, float* out, int2 size, const double matrix[3][3],
                                    float scale);
cudaError_t launch_2rgb_warp_2float(PtrStepSz<uchar4> src, float* out, int2 size, const double matrix[3][3],
                                    float scale);

// Batch: item z's box (float4 x, y, width, height) of frame frames[indices[z]] into plane z.
// frames, boxes and indices are device arrays.
cudaError_t launch_2gray_resize_2float_batch2(const PtrStepSz<uchar1>* frames, float* out, int n, const float4* boxes,
                                              const int* indices, int2 size, float scale);
cudaError_t launch_2gray_resize_2float_batch2(const PtrStepSz<uchar3>* frames, float* out, int n, const float4* boxes,
                                              const int* indices, int2 size, float scale);
cudaError_t launch_2gray_resize_2float_batch2(const PtrStepSz<uchar4>* frames, float* out, int n, const float4* boxes,
                                              const int* indices, int2 size, float scale);

// Batch: the whole frame frames[indices[z]] resized into plane z.
cudaError_t launch_batch_2gray_resize_2float(const int* indices, int n, const PtrStepSz<uchar1>* frames, float* out,
                                             int2 size, float scale);
cudaError_t launch_batch_2gray_resize_2float(const int* indices, int n, const PtrStepSz<uchar3>* frames, float* out,
                                             int2 size, float scale);
cudaError_t launch_batch_2gray_resize_2float(const int* indices, int n, const PtrStepSz<uchar4>* frames, float* out,
                                             int2 size, float scale);

// Batch: frame frames[indices[z]] through item z's matrix into plane z, inverted where invert[z].
// params holds the n matrices (nine floats each) followed by the n int32 frame indices.
cudaError_t launch_2gray_warp_2float_batch(const PtrStepSz<uchar1>* frames, float* out, const float* params, int n,
                                           int2 size, float scale, const bool* invert);
cudaError_t launch_2gray_warp_2float_batch(const PtrStepSz<uchar3>* frames, float* out, const float* params, int n,
                                           int2 size, float scale, const bool* invert);
cudaError_t launch_2gray_warp_2float_batch(const PtrStepSz<uchar4>* frames, float* out, const float* params, int n,
                                           int2 size, float scale, const bool* invert);

namespace hist {

// Equalises each of dims[0] planes of dims[1] rows x dims[2] columns in place (values in [0, 1]).
void launch_histogram256_lut_equlize(float* data, std::vector<int> dims);

}  // namespace hist
}  // namespace gpu
