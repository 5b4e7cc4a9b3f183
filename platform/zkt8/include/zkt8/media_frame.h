#pragma once
// Media frames: the host's camera frames and its buffer views of them.

#include <cstdint>

#include "zkt8/contract.h"

namespace ZKT8 {
namespace MFF {

// A host object with a time that is handed over and given back once with Release.
struct IMediaFrame : IContract {
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  virtual uint64_t GetTimestamp() const = 0;
  virtual void Release() = 0;
};

// An NV12 image in device memory: the luma plane at GetData, the interleaved chroma plane right behind it
// (GetData + GetPitch * GetHeight), both rows GetPitch bytes apart.
struct ICompositeBuffer2 : IMediaFrame {
  virtual uint8_t* GetData() const = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
  virtual uint32_t GetPitch() const = 0;
};

// A planar YUV image in host memory: plane 0 luma, planes 1 and 2 chroma.
struct IPlanarBuffer : IMediaFrame {
  virtual uint8_t* GetPlane0() const = 0;
  virtual uint8_t* GetPlane1() const = 0;
  virtual uint8_t* GetPlane2() const = 0;
  // Byte size of plane 1.
  virtual uint32_t GetPlane1Size() const = 0;
  virtual uint32_t GetStride0() const = 0;
  virtual uint32_t GetStride1() const = 0;
  virtual uint32_t GetStride2() const = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
};

}  // namespace MFF
}  // namespace ZKT8
