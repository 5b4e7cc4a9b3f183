#pragma once

// A two-dimensional image in CUDA device memory: the device counterpart of cv::Mat.
//
// An image is empty, wrapping (describes device memory it does not own) or owning
// (holds one share of an allocation made by an image of this family; copies share it
// through a plain, single-thread reference count, and the last owning share frees it).
// Kernels read `data`, `step`, `cols` and `rows` directly.

#include <opencv2/core.hpp>

#include <cstddef>

namespace ZorvanNumbers {

class GpuImageBuffer {
 public:
  int rows = 0;          // always equal to height
  int cols = 0;          // always equal to width
  std::size_t step = 0;  // bytes from one row to the next
  void* data = nullptr;  // device address of the first pixel
  int type = 0;          // OpenCV type code
  int width = 0;
  int height = 0;
  bool owns = false;        // data is ours to release
  int* refcount = nullptr;  // owning shares of the allocation; null when not owning
  int device = -1;          // the CUDA device of an owned allocation, where it is freed

  // Empty image.
  GpuImageBuffer() = default;

  // Wraps foreign device memory without owning it; a step of 0 means tightly packed rows.
  GpuImageBuffer(int rows, int cols, int type, void* data, std::size_t step = 0);
  GpuImageBuffer(cv::Size size, int type, void* data, std::size_t step = 0);

  // Copies describe the same pixels and share an owned allocation.
  GpuImageBuffer(const GpuImageBuffer& other);
  GpuImageBuffer& operator=(const GpuImageBuffer& other);

  // Takes over the other image's description and share; the other keeps its
  // description but owns nothing afterwards.
  GpuImageBuffer& operator=(GpuImageBuffer&& other) noexcept;

  ~GpuImageBuffer();

  // Makes the image `size` x `type` with packed rows. The current memory (owned or
  // wrapped) is reused when the previous image held at least as many bytes as the new
  // one needs; otherwise the image releases its share and allocates anew.
  void create(cv::Size size, int type);

  // Allocates `bytes` of device memory; the image owns it with a share count of 1.
  // Throws std::runtime_error (logged) when the device cannot provide it.
  void allocate(std::size_t bytes);

  // Gives back this image's share; the last share frees the device memory, on the device it was
  // allocated on (a failure is logged). Does nothing for an image that owns nothing.
  void release();

  // Copies the pixels to host memory. `destination` becomes a view of `width` x
  // `height` pixels whose row step is this image's step (cut down to whole pixels when
  // it is not a multiple of the pixel size); its memory is reused when it
  // already has that shape and type. Throws std::runtime_error (logged) when the copy fails.
  void download(cv::Mat& destination) const;

  // Converts this BGR (code cv::COLOR_BGR2GRAY, 6) or BGRA (cv::COLOR_BGRA2GRAY, 10) image into
  // an 8-bit grey image of the same size in `destination`, on the device; waits for the device.
  // Any other code leaves `destination` as it was.
  void toGrayGpu(GpuImageBuffer& destination, int code) const;

  // True when the image has neither rows nor columns.
  bool empty() const { return rows == 0 && cols == 0; }

  // (width, height).
  cv::Size size() const { return cv::Size(width, height); }

  // Channel count of `type`.
  int channels() const { return ((type >> 3) & 511) + 1; }

  // Bytes of one pixel of `type`.
  std::size_t elementSize() const { return elementSize(type); }
  static std::size_t elementSize(int type);

 private:
  // Takes over `other`'s geometry and pixel address; ownership is the caller's business.
  void viewOf(const GpuImageBuffer& other);
};

}  // namespace ZorvanNumbers
