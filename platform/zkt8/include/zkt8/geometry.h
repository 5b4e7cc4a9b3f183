#pragma once
// Geometry the host hands to detectors and takes from them: polylines and rectangles with their enumerators.

#include <cstdint>

#include "zkt8/contract.h"

namespace ZKT8 {

// A polyline enumerates its points; GetCurrent is valid after a MoveNext that answered true.
struct IPolyline : IContract {
  virtual bool MoveNext() = 0;
  virtual PolylinePoint GetCurrent() const = 0;
  virtual void Reset() = 0;
  virtual int32_t GetIntAttribute() const = 0;
  virtual bool GetBoolAttribute() const = 0;
};

struct IPolylineEnumerator : IContract {
  virtual bool MoveNext() = 0;
  virtual IPolyline* GetCurrent() = 0;
  virtual void Reset() = 0;
};

struct IRectangle : IContract {
  virtual RectangleData GetRectangle() const = 0;
};

struct IRectangleEnumerator : IContract {
  virtual bool MoveNext() = 0;
  virtual IRectangle* GetCurrent() = 0;
  virtual void Reset() = 0;
};

// Named properties of a host object (a polyline's "id" and "is_alive", for instance).
struct IPropertiesGetter : IContract {
  virtual int32_t GetValue(const char* name, bool* value) const = 0;
  // size: the buffer's capacity on entry, the text's length on return; the text has no terminating NUL.
  // A null buffer or a too small capacity answers BufferTooSmall with the length written to *size.
  virtual int32_t GetValue(const char* name, char* buffer, uint32_t* size) const = 0;
};

}  // namespace ZKT8
