/*
 * Stores a box with its frame label; two vehicles are equal only when both match, so the same box
 * in another frame differs.
 */
#include "api/vehicle.h"

namespace ZorvanNumbers {

Vehicle::Vehicle(std::uint64_t frameLabel, const ZNRect& rect) : frameLabel_(frameLabel), rect_(rect) {}

const std::uint64_t& Vehicle::frameLabel() const { return frameLabel_; }
const ZNRect& Vehicle::rect() const { return rect_; }

bool Vehicle::operator==(const Vehicle& other) const {
  return rect_ == other.rect_ && frameLabel_ == other.frameLabel_;
}

}  // namespace ZorvanNumbers
