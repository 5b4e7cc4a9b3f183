/*
 * Plays polylines and their enumerator from lists held in memory. Both walk with a cursor that is
 * negative before the first element, so callers move first and then read. A polyline can also
 * answer two properties, "is_alive" and "id", each of which fails while the test has left it
 * unset.
 */
#include "zkt8_test/fake_geometry.h"

#include <algorithm>
#include <cstring>

#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

FakePolyline::FakePolyline(std::vector<ZKT8::PolylinePoint> points, int32_t intAttribute, bool boolAttribute)
    : points_(std::move(points)), intAttribute_(intAttribute), boolAttribute_(boolAttribute) {}

const void* FakePolyline::QueryContract(const char* contractName) const {
  return const_cast<FakePolyline*>(this)->QueryContract(contractName);
}

void* FakePolyline::QueryContract(const char* contractName) {
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::IPolyline*>(this));
  }
  // Lets a test present a polyline without properties, although the class still implements the
  // getter.
  if (!offersProperties_ && ZKT8::IsContractName<ZKT8::IPropertiesGetter>(contractName)) {
    return nullptr;
  }
  return FindView<ZKT8::IPolyline, ZKT8::IPropertiesGetter>(this, contractName);
}

bool FakePolyline::MoveNext() {
  // With two points and the cursor at -1, two moves reach 0 and 1. The third answers false and
  // leaves the cursor at 1, so GetCurrent still gives the last point.
  if (cursor_ + 1 < static_cast<int32_t>(points_.size())) {
    ++cursor_;
    return true;
  }
  return false;
}

ZKT8::PolylinePoint FakePolyline::GetCurrent() const {
  return cursor_ < 0 ? ZKT8::PolylinePoint{-1.0, -1.0} : points_[static_cast<size_t>(cursor_)];
}

int32_t FakePolyline::GetValue(const char* name, bool* value) const {
  if (name == nullptr || value == nullptr || std::strcmp(name, "is_alive") != 0 || !alive_) {
    return ZKT8::InvalidArgument;
  }
  *value = *alive_;
  return ZKT8::Ok;
}

int32_t FakePolyline::GetValue(const char* name, char* buffer, uint32_t* size) const {
  // A forced result wins over all argument checks and leaves `size` untouched.
  if (textResult_ != 0) {
    return textResult_;
  }
  if (name == nullptr || size == nullptr || std::strcmp(name, "id") != 0 || !id_) {
    return ZKT8::InvalidArgument;
  }
  const uint32_t length = reportedIdSize_.value_or(static_cast<uint32_t>(id_->size()));
  // A null buffer is a size query: the caller gets the length, then calls again with enough room.
  // If a test reports 10 for a 4-character id, the buffer must hold 10, yet only 4 bytes are
  // copied.
  if (buffer == nullptr || *size < length) {
    *size = length;
    return ZKT8::BufferTooSmall;
  }
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the host writes texts without a NUL
  std::memcpy(buffer, id_->data(), std::min<std::size_t>(length, id_->size()));
  *size = length;
  return ZKT8::Ok;
}

const void* FakePolylineEnumerator::QueryContract(const char* contractName) const {
  return const_cast<FakePolylineEnumerator*>(this)->QueryContract(contractName);
}

void* FakePolylineEnumerator::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::IPolylineEnumerator>(this, contractName);
}

bool FakePolylineEnumerator::MoveNext() {
  if (cursor_ + 1 < static_cast<int>(polylines_.size())) {
    ++cursor_;
    return true;
  }
  return false;
}

ZKT8::IPolyline* FakePolylineEnumerator::GetCurrent() {
  // Null until the first successful MoveNext.
  return cursor_ < 0 ? nullptr : polylines_[static_cast<size_t>(cursor_)];
}

}  // namespace Zkt8Test
