#pragma once
// Polylines the host hands to a detector setting: points relative to the frame, with the properties "id"
// (text) and "is_alive" (bool) read through the polyline's properties getter; and the set that enumerates them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zkt8/geometry.h"

namespace ZorvanHost {

class HostPolyline : public ZKT8::IPolyline, public ZKT8::IPropertiesGetter {
 public:
  HostPolyline(std::string id, std::vector<ZKT8::PolylinePoint> points, bool alive = true);

  const std::string& Id() const { return id_; }
  const std::vector<ZKT8::PolylinePoint>& Points() const { return points_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  bool MoveNext() override;
  // (-1, -1) before the first MoveNext.
  ZKT8::PolylinePoint GetCurrent() const override;
  void Reset() override { cursor_ = -1; }
  int32_t GetIntAttribute() const override { return 0; }
  bool GetBoolAttribute() const override { return alive_; }

  // "is_alive"; any other name answers InvalidArgument.
  int32_t GetValue(const char* name, bool* value) const override;
  // "id": the text without a terminating NUL; a null buffer or a capacity below the length answers
  // BufferTooSmall with the length in *size. Any other name answers InvalidArgument.
  int32_t GetValue(const char* name, char* buffer, uint32_t* size) const override;

 private:
  std::string id_;
  std::vector<ZKT8::PolylinePoint> points_;
  bool alive_;
  int32_t cursor_ = -1;
};

class PolylineSet : public ZKT8::IPolylineEnumerator {
 public:
  void Add(std::unique_ptr<HostPolyline> polyline) { polylines_.push_back(std::move(polyline)); }
  size_t Size() const { return polylines_.size(); }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  bool MoveNext() override;
  // Null before the first MoveNext.
  ZKT8::IPolyline* GetCurrent() override;
  void Reset() override { cursor_ = -1; }

 private:
  std::vector<std::unique_ptr<HostPolyline>> polylines_;
  int32_t cursor_ = -1;
};

}  // namespace ZorvanHost
