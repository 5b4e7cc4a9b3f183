#pragma once
// The host's polylines (with their "id" and "is_alive" properties) and polyline sets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zkt8/geometry.h"

namespace Zkt8Test {

class FakePolyline : public ZKT8::IPolyline, public ZKT8::IPropertiesGetter {
 public:
  explicit FakePolyline(std::vector<ZKT8::PolylinePoint> points = {}, int32_t intAttribute = 0,
                        bool boolAttribute = false);

  // Properties: absent unless set. Without a properties view QueryContract answers null for the getter.
  void SetId(std::optional<std::string> id) { id_ = std::move(id); }
  void SetAlive(std::optional<bool> alive) { alive_ = alive; }
  void SetOffersProperties(bool offers) { offersProperties_ = offers; }
  // The text GetValue answers this code instead of the protocol (0 = follow the protocol).
  void SetTextResult(int32_t result) { textResult_ = result; }
  // The size the text GetValue reports for the id instead of its length.
  void SetReportedIdSize(std::optional<uint32_t> size) { reportedIdSize_ = size; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  bool MoveNext() override;
  ZKT8::PolylinePoint GetCurrent() const override;
  void Reset() override { cursor_ = -1; }
  int32_t GetIntAttribute() const override { return intAttribute_; }
  bool GetBoolAttribute() const override { return boolAttribute_; }

  int32_t GetValue(const char* name, bool* value) const override;
  int32_t GetValue(const char* name, char* buffer, uint32_t* size) const override;

 private:
  std::vector<ZKT8::PolylinePoint> points_;
  int32_t intAttribute_;
  bool boolAttribute_;
  int32_t cursor_ = -1;
  std::optional<std::string> id_;
  std::optional<bool> alive_;
  bool offersProperties_ = true;
  int32_t textResult_ = 0;
  std::optional<uint32_t> reportedIdSize_;
};

// Enumerates borrowed polylines (null entries allowed) in the given order.
class FakePolylineEnumerator : public ZKT8::IPolylineEnumerator {
 public:
  explicit FakePolylineEnumerator(std::vector<ZKT8::IPolyline*> polylines = {}) : polylines_(std::move(polylines)) {}

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  bool MoveNext() override;
  ZKT8::IPolyline* GetCurrent() override;
  void Reset() override { cursor_ = -1; }

 private:
  std::vector<ZKT8::IPolyline*> polylines_;
  int cursor_ = -1;
};

}  // namespace Zkt8Test
