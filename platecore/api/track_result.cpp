/*
 * Holds the values of one plate track as given at construction and converts its texts to wide text
 * on request. The constructor checks nothing; a bad best-plate index is caught only when bestPlate
 * reads it. The three local texts share one rule: region_ picks the character map, whichever text
 * is being converted. Nothing is cached, so each such call converts again.
 */
#include "api/track_result.h"

#include "api/char_maps.h"

namespace ZorvanNumbers {

// The scalar fields have no initialisers in the class, so a new one must be set here too or it
// stays indeterminate. The country starts as AM, so plateCountry() cannot tell an unfilled record
// from a real AM one.
TrackResult::TrackResult()
    : trackId_(0),
      bestPlateIndex_(0),
      reliability_(0.0f),
      quality_(0.0f),
      vehicleDirection_(VehicleDirection::UNDEFINED),
      plateCountry_(PlateCountry::AM),
      doubleLine_(false),
      plateType_(RussianNumberType{0}) {}

TrackResult::TrackResult(std::int32_t trackId, const std::vector<PlateResult>& plates, std::int32_t bestPlateIndex,
                         const std::string& fullText, const std::string& number, const std::string& region,
                         float reliability, float quality, VehicleDirection vehicleDirection, PlateCountry plateCountry,
                         bool doubleLine, RussianNumberType plateType)
    : trackId_(trackId),
      plates_(plates),
      bestPlateIndex_(bestPlateIndex),
      fullText_(fullText),
      number_(number),
      region_(region),
      reliability_(reliability),
      quality_(quality),
      vehicleDirection_(vehicleDirection),
      plateCountry_(plateCountry),
      doubleLine_(doubleLine),
      plateType_(plateType) {}

// Memberwise copy, including the whole plates_ vector. Declaring these copy operations keeps the
// compiler from generating moves, so std::move on a record still costs a full copy.
TrackResult::TrackResult(const TrackResult& other) = default;
TrackResult& TrackResult::operator=(const TrackResult& other) = default;
TrackResult::~TrackResult() = default;

std::int32_t TrackResult::trackId() const { return trackId_; }
// The reference stays valid only as long as this record lives, and assigning to the record changes
// what it shows.
const std::vector<PlateResult>& TrackResult::plates() const { return plates_; }

// Returns by value because the fallback is a temporary. A default record has index 0 and no
// plates, so 0 >= 0 selects the fallback.
PlateResult TrackResult::bestPlate() const {
  if (bestPlateIndex_ < 0 || static_cast<std::size_t>(bestPlateIndex_) >= plates_.size()) {
    return PlateResult();
  }
  return plates_[static_cast<std::size_t>(bestPlateIndex_)];
}

const std::string& TrackResult::fullText() const { return fullText_; }
std::string TrackResult::number() const { return number_; }
std::string TrackResult::region() const { return region_; }
float TrackResult::reliability() const { return reliability_; }
float TrackResult::quality() const { return quality_; }
VehicleDirection TrackResult::vehicleDirection() const { return vehicleDirection_; }
PlateCountry TrackResult::plateCountry() const { return plateCountry_; }
bool TrackResult::doubleLine() const { return doubleLine_; }
RussianNumberType TrackResult::plateType() const { return plateType_; }

namespace {
// The track, not the converted text, picks the map: a region part means a Russian plate.
const PlateCharMap& charMapFor(const std::string& region) {
  // Changing this test affects all three local texts at once, since they must agree on one map for
  // the same track.
  return region.empty() ? LatinPlateCharMap : RussianPlateCharMap;
}
}  // namespace

std::wstring TrackResult::localFullText() const { return transliterateToLocal(charMapFor(region_), fullText_); }
// The number is converted by the map that region_ selects, so the same number_ can give different
// wide text in two tracks.
std::wstring TrackResult::localNumber() const { return transliterateToLocal(charMapFor(region_), number_); }
std::wstring TrackResult::localRegion() const { return transliterateToLocal(charMapFor(region_), region_); }

}  // namespace ZorvanNumbers
