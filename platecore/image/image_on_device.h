#pragma once

// A device image made readable by kernels of one CUDA device: a kernel must not reach memory of another
// device, so the pixels of an image held by another device are copied over first (a peer copy, as the
// GPU processor copies every frame it takes).

#include "image/gpu_image_buffer.h"

namespace ZorvanNumbers {

// The device whose memory holds `pointer`; -1 for host, page-locked or managed memory, which every device
// reaches, and for an address CUDA does not know.
int deviceOfMemory(const void* pointer);

class ImageOnDevice {
 public:
  // `image` itself when its pixels are on `device` (or on no device), else a copy made on `device`, of
  // the same size, type and step. The image must stay alive while this object is used. CUDA failures of
  // the copy follow the library's CUDA failure convention.
  ImageOnDevice(const GpuImageBuffer& image, int device);
  ~ImageOnDevice();  // frees the copy on its device
  ImageOnDevice(const ImageOnDevice&) = delete;
  ImageOnDevice& operator=(const ImageOnDevice&) = delete;

  // A view, owning nothing, of the pixels to read on the device.
  const GpuImageBuffer& image() const { return view_; }
  bool copied() const { return copy_ != nullptr; }

 private:
  GpuImageBuffer view_;
  void* copy_ = nullptr;
  int device_;
};

}  // namespace ZorvanNumbers
