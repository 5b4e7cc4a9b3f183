#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/export.h"
#include "api/geometry.h"

namespace ZorvanNumbers {

// One reading of a plate in one frame.
class PLATECORE_API PlateResult {
 public:
  PlateResult();
  PlateResult(std::uint64_t frameLabel, std::string text, const ZNRect& rect, std::vector<ZNPoint> points, bool inverse,
              float reliability, float quality);
  PlateResult(const PlateResult& other);
  PlateResult(PlateResult&& other) noexcept;
  PlateResult& operator=(const PlateResult& other);
  PlateResult& operator=(PlateResult&& other) noexcept;
  ~PlateResult();

  const std::uint64_t& frameLabel() const;
  const std::string text() const;
  const ZNRect& rect() const;
  const std::vector<ZNPoint>& points() const;  // the four corners in the frame
  bool inverse() const;
  float reliability() const;
  float quality() const;

  // Equal when text, rectangle and inverse flag agree; frame label, corners and scores are ignored.
  bool operator==(const PlateResult& other) const;
  bool operator!=(const PlateResult& other) const { return !(*this == other); }

 private:
  std::uint64_t frameLabel_;
  std::string text_;
  ZNRect rect_;
  std::vector<ZNPoint> points_;
  bool inverse_;
  float reliability_;
  float quality_;
};

}  // namespace ZorvanNumbers
