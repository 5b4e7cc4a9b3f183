/*
 * Stores the state of one open plate track and hands it back unchanged through getters. All data
 * arrives through the full constructor or by copying; there are no setters, so an update means
 * building a new record.
 */
#include "api/unfinalized_track.h"

namespace ZorvanNumbers {

// Sets each scalar explicitly because the class gives them no initial values; the vector and the
// string start empty by themselves.
UnfinalizedTrack::UnfinalizedTrack()
    : trackId_(0),
      reliability_(0.0f),
      quality_(0.0f),
      plateCountry_(PlateCountry::AM),
      doubleLine_(false),
      plateType_(RussianNumberType{0}) {}

UnfinalizedTrack::UnfinalizedTrack(std::int32_t trackId, const std::vector<PlateResult>& plates,
                                   const std::string& fullText, float reliability, float quality,
                                   PlateCountry plateCountry, bool doubleLine, RussianNumberType plateType)
    : trackId_(trackId),
      plates_(plates),
      fullText_(fullText),
      reliability_(reliability),
      quality_(quality),
      plateCountry_(plateCountry),
      doubleLine_(doubleLine),
      plateType_(plateType) {}

// Memberwise, so a new field is copied without a change here, but both constructors above must
// still set it.
UnfinalizedTrack::UnfinalizedTrack(const UnfinalizedTrack& other) = default;
UnfinalizedTrack& UnfinalizedTrack::operator=(const UnfinalizedTrack& other) = default;
UnfinalizedTrack::~UnfinalizedTrack() = default;

std::int32_t UnfinalizedTrack::trackId() const { return trackId_; }
// Refers to the record's own vector, so a caller that outlives the record must copy it.
const std::vector<PlateResult>& UnfinalizedTrack::plates() const { return plates_; }
const std::string& UnfinalizedTrack::fullText() const { return fullText_; }
float UnfinalizedTrack::reliability() const { return reliability_; }
float UnfinalizedTrack::quality() const { return quality_; }
PlateCountry UnfinalizedTrack::plateCountry() const { return plateCountry_; }
bool UnfinalizedTrack::doubleLine() const { return doubleLine_; }
RussianNumberType UnfinalizedTrack::plateType() const { return plateType_; }

}  // namespace ZorvanNumbers
