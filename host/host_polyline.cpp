/*
 * Gives a detector cursor-style access to polylines and their points. A PolylineSet hands out its
 * polylines one by one, and each HostPolyline steps through its own points and answers property
 * queries. Each object has a single cursor, so two readers of the same one disturb each other.
 */
#include "host_polyline.h"

#include <cstring>

#include "contract_views.h"

namespace ZorvanHost {

HostPolyline::HostPolyline(std::string id, std::vector<ZKT8::PolylinePoint> points, bool alive)
    : id_(std::move(id)), points_(std::move(points)), alive_(alive) {}

const void* HostPolyline::QueryContract(const char* contractName) const {
  return const_cast<HostPolyline*>(this)->QueryContract(contractName);
}

void* HostPolyline::QueryContract(const char* contractName) {
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    // Going through IPolyline gives the IContract view the same address on every query.
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::IPolyline*>(this));
  }
  return FindView<ZKT8::IPolyline, ZKT8::IPropertiesGetter>(this, contractName);
}

bool HostPolyline::MoveNext() {
  // The cursor stops on the last point: with two points the answers are true, true, false, and
  // GetCurrent still gives the second.
  if (cursor_ + 1 < static_cast<int32_t>(points_.size())) {
    ++cursor_;
    return true;
  }
  return false;
}

ZKT8::PolylinePoint HostPolyline::GetCurrent() const {
  return cursor_ < 0 ? ZKT8::PolylinePoint{-1.0, -1.0} : points_[static_cast<size_t>(cursor_)];
}

int32_t HostPolyline::GetValue(const char* name, bool* value) const {
  if (name == nullptr || value == nullptr || std::strcmp(name, "is_alive") != 0) {
    return ZKT8::InvalidArgument;
  }
  *value = alive_;
  return ZKT8::Ok;
}

int32_t HostPolyline::GetValue(const char* name, char* buffer, uint32_t* size) const {
  if (name == nullptr || size == nullptr || std::strcmp(name, "id") != 0) {
    return ZKT8::InvalidArgument;
  }
  const auto length = static_cast<uint32_t>(id_.size());
  // For the id "gate", a capacity of 3 answers BufferTooSmall with *size 4; a second call with 4
  // bytes succeeds.
  if (buffer == nullptr || *size < length) {
    *size = length;
    return ZKT8::BufferTooSmall;
  }
  std::memcpy(buffer, id_.data(), length);
  *size = length;
  return ZKT8::Ok;
}

const void* PolylineSet::QueryContract(const char* contractName) const {
  return const_cast<PolylineSet*>(this)->QueryContract(contractName);
}

void* PolylineSet::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::IPolylineEnumerator>(this, contractName);
}

bool PolylineSet::MoveNext() {
  if (cursor_ + 1 < static_cast<int32_t>(polylines_.size())) {
    ++cursor_;
    return true;
  }
  return false;
}

ZKT8::IPolyline* PolylineSet::GetCurrent() {
  // The set keeps ownership, and its Reset does not rewind the polylines it has handed out.
  return cursor_ < 0 ? nullptr : polylines_[static_cast<size_t>(cursor_)].get();
}

}  // namespace ZorvanHost
