/*
 * Stand-in for the Simd image library: only the calls this project makes.
 * Plain C interface, as the real library's.
 */
#ifndef SIMD_LIB_H
#define SIMD_LIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SimdFalse = 0,
  SimdTrue = 1,
} SimdBool;

/* Number of threads the library may use (process-wide). */
size_t SimdGetThreadNumber(void);
void SimdSetThreadNumber(size_t threadNumber);

/* Fast mode (flush-to-zero / denormals-are-zero on the calling thread in the real library). */
SimdBool SimdGetFastMode(void);
void SimdSetFastMode(SimdBool value);

/* Packed 24-bit BGR to 8-bit grey; strides are in bytes. */
void SimdBgrToGray(const uint8_t* bgr, size_t width, size_t height, size_t bgrStride, uint8_t* gray, size_t grayStride);

#ifdef __cplusplus
}
#endif

#endif
