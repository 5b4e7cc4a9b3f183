/*
 * Stores one plate reading as plain values and hands them out through read-only accessors. The
 * fields are set by a constructor or replaced together by assignment, as there are no setters.
 */
#include "api/plate_result.h"

#include <utility>

namespace ZorvanNumbers {

PlateResult::PlateResult() : frameLabel_(0), rect_{0, 0, 0, 0}, inverse_(false), reliability_(0.0f), quality_(0.0f) {}

// Text and corners arrive by value and are moved into the fields, so a caller passing temporaries
// avoids copying them.
PlateResult::PlateResult(std::uint64_t frameLabel, std::string text, const ZNRect& rect, std::vector<ZNPoint> points,
                         bool inverse, float reliability, float quality)
    : frameLabel_(frameLabel),
      text_(std::move(text)),
      rect_(rect),
      points_(std::move(points)),
      inverse_(inverse),
      reliability_(reliability),
      quality_(quality) {}

PlateResult::PlateResult(const PlateResult& other) = default;
PlateResult::PlateResult(PlateResult&& other) noexcept = default;
PlateResult& PlateResult::operator=(const PlateResult& other) = default;
PlateResult& PlateResult::operator=(PlateResult&& other) noexcept = default;
PlateResult::~PlateResult() = default;

const std::uint64_t& PlateResult::frameLabel() const { return frameLabel_; }
// Returns a copy, unlike rect() and points(), whose references last only as long as this object.
const std::string PlateResult::text() const { return text_; }
const ZNRect& PlateResult::rect() const { return rect_; }
const std::vector<ZNPoint>& PlateResult::points() const { return points_; }
bool PlateResult::inverse() const { return inverse_; }
float PlateResult::reliability() const { return reliability_; }
float PlateResult::quality() const { return quality_; }

bool PlateResult::operator==(const PlateResult& other) const {
  // The rectangle must match exactly, so the same text shifted by one pixel compares unequal.
  return text_ == other.text_ && rect_ == other.rect_ && inverse_ == other.inverse_;
}

}  // namespace ZorvanNumbers
