#pragma once

#include <cstdint>

#include "api/export.h"
#include "api/geometry.h"

namespace ZorvanNumbers {

// One vehicle box in one frame.
class PLATECORE_API Vehicle {
 public:
  Vehicle(std::uint64_t frameLabel, const ZNRect& rect);

  const std::uint64_t& frameLabel() const;
  const ZNRect& rect() const;

  // Compares the box, then the frame label.
  bool operator==(const Vehicle& other) const;
  bool operator!=(const Vehicle& other) const { return !(*this == other); }

 private:
  std::uint64_t frameLabel_;
  ZNRect rect_;
};

}  // namespace ZorvanNumbers
